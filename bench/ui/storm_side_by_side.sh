#!/usr/bin/env bash
# End to end, side by side in one run: the real program on a virtual X display (file names and subtree ticked,
# autosave on) and `inotifywait -m -r -e create,delete` writing to a file watch the same folder while one process
# creates N files and then deletes them (C open/close, then unlink). Prints both line counts, the time from the
# storm's start to each one's last line, their ratio, and the program's peak memory.
# STORM_MODE=alone runs each alone on its own identical storm instead: first the program (inotifywait not running),
# then inotifywait on a fresh folder, so neither takes processor time from the other.
# Each watcher's processor time (user + system, from the start of its storm until its output is still) is printed
# too: on a busy machine the wall-clock times say more about the other processes than about the watchers.
# usage: bench/ui/storm_side_by_side.sh [QimTarvex executable] [files]   (default build/default/src/QimTarvex,
#        100000 files = 200,000 changes). STORM_PERF=1 records a profile of the program (perf record -g) into
#        perf-storm.data (or STORM_PERF_OUT); bench/ui/storm_perf_threads.py gives its share of samples per thread.
set -euo pipefail
exe=$(realpath "${1:-build/default/src/QimTarvex}")
files=${2:-100000}
[ -x "$exe" ] || { echo "no $exe: build the QimTarvex target first" >&2; exit 1; }
for tool in inotifywait xvfb-run xdotool cc; do
    command -v $tool >/dev/null || { echo "$tool missing (tools/deps.sh installs it)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/app" "$work/watched" "$work/watched2"
cp "$exe" "$work/app/QimTarvex"
# Remembered choices: the watched folder, file names and subtree on, last write off, autosave on.
printf '[Tarvex]\r\nDir=%s\r\n[Event]\r\nSJ1=1\r\nSJ2=0\r\nSJ3=0\r\nSJ4=0\r\nSJ5=0\r\nSJ6=0\r\nSJ7=0\r\nSJ8=0\r\nSJ9=1\r\n[Set]\r\nautosave=1\r\nremeberset=1\r\n' \
    "$work/watched" >"$work/app/Tarvex.ini"
cat >"$work/storm.c" <<'EOF'
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>
int main(int argc, char** argv) {
    long n = atol(argv[2]);
    char path[4096];
    for (long i = 0; i < n; ++i) {
        snprintf(path, sizeof path, "%s/f%ld", argv[1], i);
        int fd = open(path, O_CREAT | O_WRONLY, 0644);
        if (fd >= 0) close(fd);
    }
    for (long i = 0; i < n; ++i) {
        snprintf(path, sizeof path, "%s/f%ld", argv[1], i);
        unlink(path);
    }
    return 0;
}
EOF
cc -O2 -o "$work/storm" "$work/storm.c"

export TARVEX_DIALOGS=stderr STORM_PERF=${STORM_PERF:-0} STORM_MODE=${STORM_MODE:-side}
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    set -euo pipefail
    work=$1 files=$2
    # One copy per user: another copy running on this machine (a test, say) makes this one end at once.
    for try in 1 2 3 4 5 6; do
        "$work/app/QimTarvex" 2>"$work/program.err" &
        pid=$!
        sleep 1
        kill -0 $pid 2>/dev/null && break
        echo "the program ended at start ($(cat "$work/program.err")); trying again" >&2
        sleep 10
    done
    win=$(timeout 60 xdotool search --sync --onlyvisible --name "^QimTarvex [0-9]" | head -n 1) ||
        { echo "no window:"; cat "$work/program.err"; exit 1; }
    sleep 0.5
    # bStart at 416,173 (75 x 21) in the top panel, below the 4-pixel border and the 26-pixel title bar.
    xdotool mousemove --window "$win" $((4 + 416 + 37)) $((4 + 26 + 173 + 10)) click 1
    startInotifywait() {  # folder
        inotifywait -m -r -e create,delete --format "%e %w%f" "$1" >"$work/iw.out" 2>"$work/iw.err" &
        iw=$!
        until grep -q "Watches established" "$work/iw.err" 2>/dev/null; do sleep 0.05; done
    }
    # Processor time of a process so far, in seconds (user + system; its name holds no spaces).
    cpuOf() { awk -v hz=$(getconf CLK_TCK) "{print (\$14 + \$15) / hz}" /proc/$1/stat; }
    # Waits until the named files have not grown for three seconds.
    waitStill() {
        local last="" stable=0 now
        while [ $stable -lt 30 ]; do
            sleep 0.1
            now=$(stat -c %s "$@" 2>/dev/null | tr "\n" " ")
            if [ "$now" = "$last" ]; then stable=$((stable + 1)); else stable=0; last=$now; fi
        done
    }
    [ "$STORM_MODE" = alone ] || startInotifywait "$work/watched"
    sleep 1
    if [ "$STORM_PERF" = 1 ]; then
        perf record -g -p $pid -o "$work/perf.data" 2>"$work/perf.err" &
        perf=$!
        sleep 1
    fi
    tvCpu0=$(cpuOf $pid)
    iwCpu0=0
    [ "$STORM_MODE" = alone ] || iwCpu0=$(cpuOf $iw)
    t0=$(date +%s.%N)
    "$work/storm" "$work/watched" "$files"
    t1=$(date +%s.%N)
    # Both have finished when neither file has grown for three seconds.
    until log=$(ls "$work"/app/Log/*.log 2>/dev/null | tail -n 1) && [ -n "$log" ]; do sleep 0.1; done
    if [ "$STORM_MODE" = alone ]; then waitStill "$log"; else waitStill "$work/iw.out" "$log"; fi
    if [ "$STORM_PERF" = 1 ]; then
        kill -INT $perf
        wait $perf || true
        cp "$work/perf.data" "${STORM_PERF_OUT:-perf-storm.data}"
    fi
    peak=$(awk "/VmHWM/ {print \$2}" /proc/$pid/status)
    tvCpu=$(awk -v a=$(cpuOf $pid) -v b=$tvCpu0 "BEGIN {print a - b}")
    if [ "$STORM_MODE" != alone ]; then
        iwCpu=$(awk -v a=$(cpuOf $iw) -v b=$iwCpu0 "BEGIN {print a - b}")
        kill $iw
    fi
    kill -TERM $pid
    wait $pid || true
    iwStart=$t0 iwStormEnd=$t1
    if [ "$STORM_MODE" = alone ]; then
        startInotifywait "$work/watched2"
        sleep 1
        iwCpu0=$(cpuOf $iw)
        iwStart=$(date +%s.%N)
        "$work/storm" "$work/watched2" "$files"
        iwStormEnd=$(date +%s.%N)
        waitStill "$work/iw.out"
        iwCpu=$(awk -v a=$(cpuOf $iw) -v b=$iwCpu0 "BEGIN {print a - b}")
        kill $iw
    fi
    iwLines=$(wc -l <"$work/iw.out")
    iwEnd=$(stat -c %.Y "$work/iw.out")
    tvLines=0 tvEnd=$t0
    if [ -n "$log" ]; then
        tvLines=$(wc -l <"$log")
        tvEnd=$(stat -c %.Y "$log")
    fi
    awk -v t0=$t0 -v t1=$t1 -v il=$iwLines -v ie=$iwEnd -v is=$iwStart -v mode=$STORM_MODE -v tl=$tvLines -v te=$tvEnd -v n=$files -v peak=$peak \
        -v tc=$tvCpu -v ic=$iwCpu -v s2=$(awk -v a=$iwStormEnd -v b=$iwStart "BEGIN {print a - b}") \
        "BEGIN {
            printf \"storm of %d creations + %d deletions: written in %.1f s\n\", n, n, t1 - t0;
            if (mode == \"alone\") printf \"the storm for inotifywait alone: written in %.1f s\n\", s2;
            printf \"mode: %s\n\", mode;
            printf \"inotifywait: %d lines, last after %.1f s\n\", il, ie - is;
            printf \"QimTarvex:   %d daily-log lines, last after %.1f s (peak resident %.0f MB)\n\", tl, te - t0, peak / 1024;
            printf \"ratio %.2f\n\", (te - t0) / (ie - is);
            printf \"processor time: QimTarvex %.2f s, inotifywait %.2f s (ratio %.2f)\n\", tc, ic, (ic > 0 ? tc / ic : 0);
        }"
' _ "$work" "$files"
uptime
