# shellcheck shell=sh
# What the scripts that run the real program on an X display have in common. Sourced, by sh and bash alike:
#   . "$(dirname "$0")/.../tests/support/program_run.sh"

# Where this file is, for scripts on a virtual display of their own (bash only: sh leaves it empty).
# shellcheck disable=SC3028
program_run_helpers=${BASH_SOURCE:-}

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# A temporary folder in $work for one run of the program ($pid, once started): on exit the program is killed if
# it still runs, and the folder removed.
temp_run() {
    work=$(mktemp -d)
    pid=
    trap 'if [ -n "$pid" ]; then kill -9 "$pid" 2>/dev/null || true; fi; rm -rf "$work"' EXIT
}

# place_program <executable> <folder> <line>...: the program as <folder>/app/QimTarvex beside its own Tarvex.ini
# of these lines, each ended with CR LF as the program writes them.
place_program() {
    mkdir -p "$2/app"
    cp "$1" "$2/app/QimTarvex"
    app=$2/app
    shift 2
    printf '%s\r\n' "$@" >"$app/Tarvex.ini"
}

# start_program <folder>: the program placed there, started in the background; its process id in $pid.
start_program() {
    "$1/app/QimTarvex" &
    pid=$!
}

# main_window [seconds]: the main window's id once it shows (15 s at the most) and has settled a moment.
main_window() {
    window=$(timeout "${1:-15}" xdotool search --sync --onlyvisible --name "^QimTarvex [0-9]" | head -n 1) || return
    sleep 0.5
    echo "$window"
}

# press_start <window>: a click on Start. bStart sits at 416,173 (75 x 21) in the top panel, below the 4-pixel
# border and the 26-pixel title bar.
press_start() {
    xdotool mousemove --window "$1" $((4 + 416 + 37)) $((4 + 26 + 173 + 10)) click 1
}

# stop_program: SIGTERM to the program, then its end, whatever its exit code.
stop_program() {
    kill -TERM "$pid"
    wait "$pid" || true
}

# daily_log <folder>: the daily log the program placed there wrote beside itself; empty when there is none.
daily_log() {
    ls "$1"/app/Log/*.log 2>/dev/null | head -n 1 || true
}

# on_virtual_display <bash script> <argument>...: runs the script on a virtual X display of its own, with these
# helpers, under "set -euo pipefail"; the arguments are its $1, $2, ...
on_virtual_display() {
    script=$1
    shift
    xvfb-run -a -s "-screen 0 1024x768x24" bash -c ". \"\$0\"; set -euo pipefail; $script" "$program_run_helpers" "$@"
}
