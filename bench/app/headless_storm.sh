#!/usr/bin/env bash
# The headless service's figures: memory and CPU while idle, then during a storm of N files created and deleted
# (2N changes) in the watched folder, with the daily log alone and with JSON Lines as well. For the window's
# figures in the same storm: bench/ui/storm_side_by_side.sh.
# usage: bench/app/headless_storm.sh [QimTarvex executable] [files] [idle seconds]
#        (default build/default/src/QimTarvex, 100000 files = 200,000 changes, 10 s)
set -euo pipefail
exe=$(realpath "${1:-build/default/src/QimTarvex}")
files=${2:-100000}
idle=${3:-10}
[ -x "$exe" ] || { echo "no $exe: build the QimTarvex target first" >&2; exit 1; }
work=$(mktemp -d)
trap 'kill $pid 2>/dev/null || true; rm -rf "$work"' EXIT
pid=0
cat >"$work/storm.c" <<'C'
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
C
cc -O2 -o "$work/storm" "$work/storm.c"
: >"$work/none.ini"  # an empty Tarvex.ini: the defaults
ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
status_kb() { awk -v k="$2:" '$1 == k {print $2}' "/proc/$1/status"; }

run() {  # label, extra options
    local label=$1
    shift
    rm -rf "$work/w" "$work/logs" && mkdir -p "$work/w" "$work/logs"
    "$exe" --watch "$work/w" --subtree --events file-name --log-dir "$work/logs" --daily-log "$@" \
        --settings "$work/none.ini" >"$work/out" 2>"$work/err" &
    pid=$!
    until grep -q watching "$work/out"; do sleep 0.05; done
    local c0 r0 c1
    r0=$(status_kb $pid VmRSS)
    c0=$(cpu_ticks $pid)
    sleep "$idle"
    c1=$(cpu_ticks $pid)
    printf '%-24s idle: %6d kB resident, CPU %.2f %% over %s s\n' "$label" "$r0" \
        "$(echo "($c1 - $c0) * 100 / $ticks / $idle" | bc -l)" "$idle"
    local t0 t1 lines last stable=0
    t0=$(date +%s.%N)
    c0=$(cpu_ticks $pid)
    "$work/storm" "$work/w" "$files"
    # Done when the daily log has stopped growing for two seconds.
    last=-1
    while [ $stable -lt 20 ]; do
        sleep 0.1
        lines=$(cat "$work"/logs/Log/*.log 2>/dev/null | wc -l)
        if [ "$lines" = "$last" ]; then stable=$((stable + 1)); else stable=0; last=$lines; t1=$(date +%s.%N); fi
    done
    c1=$(cpu_ticks $pid)
    local json=0
    ls "$work"/logs/Log/*.jsonl >/dev/null 2>&1 && json=$(cat "$work"/logs/Log/*.jsonl | wc -l)
    printf '%-24s storm: %d rows (%d JSON lines) of %d changes in %.1f s, CPU %.1f s, peak %d kB resident\n' \
        "$label" "$lines" "$json" $((2 * files)) "$(echo "$t1 - $t0" | bc -l)" \
        "$(echo "($c1 - $c0) / $ticks" | bc -l)" "$(status_kb $pid VmHWM)"
    kill -TERM $pid
    wait $pid
}

run "daily log"
run "daily log + JSON Lines" --json-lines
