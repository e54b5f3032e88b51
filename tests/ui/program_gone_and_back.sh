#!/usr/bin/env bash
# A real run on a virtual X display: the program watches a folder (Start pressed with the mouse), the folder is
# deleted, made again under the same name, and a file is created in it. The daily log beside the executable must
# hold the row that says changes were missed, the row that says watching resumed, and the file, in this order.
# usage: program_gone_and_back.sh <QimTarvex executable> <output directory>
set -euo pipefail
# shellcheck source=SCRIPTDIR/../support/program_run.sh
. "$(dirname "$0")/../support/program_run.sh"
exe=$1
out=$2
rm -rf "$out"
mkdir -p "$out/watched"
place_program "$exe" "$out" '[Tarvex]' "Dir=$out/watched" '[Event]' SJ3=1 SJ9=1 '[Set]' remeberset=1

export TARVEX_DIALOGS=stderr
# Each step waits for the row the previous one must give (up to 30 s), never for a fixed time: on a loaded
# machine the program may take a while, and a step taken too early would test nothing.
on_virtual_display '
    out=$1
    wait_for() {  # a text the daily log must come to hold
        for _ in $(seq 300); do
            grep -qF -- "$1" "$out"/app/Log/*.log 2>/dev/null && return 0
            sleep 0.1
        done
        echo "timed out waiting for: $1" >&2
        return 1
    }
    start_program "$out" 2>"$out/program.err"
    trap "kill -TERM $pid 2>/dev/null || true" EXIT
    win=$(main_window)
    press_start "$win"
    # Watching has begun once a file made now is recorded.
    for i in $(seq 30); do
        : >"$out/watched/probe$i.txt"
        wait_for "probe$i.txt" 2>/dev/null && break
        [ "$i" -lt 30 ] || { echo "the watch never started" >&2; exit 1; }
    done
    rm -f "$out"/watched/probe*.txt
    rmdir "$out/watched" 2>/dev/null || { sleep 0.5; rm -f "$out"/watched/*; rmdir "$out/watched"; }
    wait_for "(监视的目录已不存在"
    mkdir "$out/watched"
    wait_for "(目录又出现了"
    : >"$out/watched/back.txt"
    wait_for "back.txt"
    import -window root "$out/screenshot.png"
    stop_program
' "$out"

log=$(daily_log "$out")
[ -n "$log" ] || { echo "no daily log was written"; cat "$out/program.err"; exit 1; }
line_of() { grep -nF -- "$1" "$log" | head -n 1 | cut -d: -f1; }
lost=$(line_of '?目录?遗漏变化?(监视的目录已不存在')
resumed=$(line_of '?目录?恢复监视?(目录又出现了')
file=$(line_of '?文件?新建?back.txt')
if [ -z "$lost" ] || [ -z "$resumed" ] || [ -z "$file" ] || [ "$lost" -ge "$resumed" ] || [ "$resumed" -ge "$file" ]; then
    echo "the daily log lacks the loss row, the resume row or the file, or they are out of order:"
    cat "$log"
    exit 1
fi
grep -q '^5?' "$log" || { echo "the loss rows lack the warning picture 5"; cat "$log"; exit 1; }
echo "ok: $(wc -l <"$log") rows in $log; screenshot $out/screenshot.png"
