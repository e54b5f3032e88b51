#!/usr/bin/env bash
# A real run on a virtual X display: the program watches a folder (Start pressed with the mouse), the folder is
# deleted, made again under the same name, and a file is created in it. The daily log beside the executable must
# hold the row that says changes were missed, the row that says watching resumed, and the file, in this order.
# usage: program_gone_and_back.sh <QimTarvex executable> <output directory>
set -euo pipefail
exe=$1
out=$2
rm -rf "$out"
mkdir -p "$out/app" "$out/watched"
cp "$exe" "$out/app/QimTarvex"
printf '[Tarvex]\r\nDir=%s\r\n[Event]\r\nSJ3=1\r\nSJ9=1\r\n[Set]\r\nremeberset=1\r\n' "$out/watched" >"$out/app/Tarvex.ini"

export TARVEX_DIALOGS=stderr
# Each step waits for the row the previous one must give (up to 30 s), never for a fixed time: on a loaded
# machine the program may take a while, and a step taken too early would test nothing.
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    set -euo pipefail
    out=$1
    wait_for() {  # a text the daily log must come to hold
        for _ in $(seq 300); do
            grep -qF -- "$1" "$out"/app/Log/*.log 2>/dev/null && return 0
            sleep 0.1
        done
        echo "timed out waiting for: $1" >&2
        return 1
    }
    "$out/app/QimTarvex" 2>"$out/program.err" &
    pid=$!
    trap "kill -TERM $pid 2>/dev/null || true" EXIT
    win=$(timeout 15 xdotool search --sync --onlyvisible --name "QimTarvex V2.3" | head -n 1)
    sleep 0.5
    # bStart sits at 416,173 (75 x 21) in the top panel, below the 4-pixel border and the 26-pixel title bar.
    xdotool mousemove --window "$win" $((4 + 416 + 37)) $((4 + 26 + 173 + 10)) click 1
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
    kill -TERM $pid
    wait $pid || true
' _ "$out"

log=$(ls "$out"/app/Log/*.log 2>/dev/null | head -n 1 || true)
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
