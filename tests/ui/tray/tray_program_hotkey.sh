#!/bin/sh
# The real program on an X display with a tray host and "showtray" off: Ctrl+Alt+M hides the window leaving
# nothing on screen, shows it again with the tray icon, and hides both with the next press.
# Usage: tray_program_hotkey.sh <QimTarvex>   (run on a display with a tray host, e.g. through with_tray.sh)
set -eu
# shellcheck source=SCRIPTDIR/../../support/program_run.sh
. "$(dirname "$0")/../../support/program_run.sh"
program=$1
temp_run

place_program "$program" "$work" '[Set]' showtray=0
start_program "$work"

window_shown() { xdotool search --onlyvisible --name '^QimTarvex [0-9]' >/dev/null 2>&1; }
# The tray icon is a mapped window of the program's class named "QimTarvex" (the main window's name is longer).
icon_shown() {
    for id in $(xwininfo -root -tree | sed -n 's/^ *\(0x[0-9a-f]*\) "QimTarvex": ("QimTarvex".*/\1/p'); do
        xwininfo -id "$id" | grep -q IsViewable && return 0
    done
    return 1
}
expect() {  # what, condition...: waits up to 5 s
    what=$1
    shift
    n=0
    until "$@"; do
        n=$((n + 1))
        [ "$n" -le 50 ] || fail "$what"
        sleep 0.1
    done
}
not() { ! "$@"; }

expect "the window did not show" window_shown
sleep 0.5
icon_shown && fail "an icon although showtray is off"

xdotool key ctrl+alt+m
expect "the first press did not hide the window" not window_shown
sleep 0.3
icon_shown && fail "an icon after hiding"

xdotool key ctrl+alt+m
expect "the second press did not show the window" window_shown
expect "the second press did not show the icon" icon_shown

xdotool key ctrl+alt+m
expect "the third press did not hide the window" not window_shown
expect "the third press did not remove the icon" not icon_shown

kill -TERM "$pid"
rc=0
wait "$pid" || rc=$?
pid=
[ "$rc" -eq 0 ] || fail "exit code $rc after SIGTERM"
echo "PASS: Ctrl+Alt+M hides and shows the window, and the icon with it while showtray is off"
