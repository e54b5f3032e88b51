#!/usr/bin/env bash
# A real run on a virtual X display: the program starts beside its own Tarvex.ini (remembering on, the watched
# directory set), Start is pressed with the mouse, files are made, and the rows must reach the daily log beside the
# executable. The screenshot stays in the output directory.
# usage: program_real_run.sh <QimTarvex executable> <output directory>
set -euo pipefail
exe=$1
out=$2
rm -rf "$out"
mkdir -p "$out/app" "$out/watched"
cp "$exe" "$out/app/QimTarvex"
printf '[Tarvex]\r\nDir=%s\r\n[Event]\r\nSJ3=1\r\nSJ9=1\r\n[Set]\r\nremeberset=1\r\n' "$out/watched" >"$out/app/Tarvex.ini"

export TARVEX_DIALOGS=stderr
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    set -euo pipefail
    out=$1
    "$out/app/QimTarvex" 2>"$out/program.err" &
    pid=$!
    win=$(timeout 15 xdotool search --sync --onlyvisible --name "QimTarvex V2.3" | head -n 1)
    sleep 0.5
    # bStart sits at 416,173 (75 x 21) in the top panel, below the 4-pixel border and the 26-pixel title bar.
    xdotool mousemove --window "$win" $((4 + 416 + 37)) $((4 + 26 + 173 + 10)) click 1
    sleep 0.7
    echo hello >"$out/watched/a.txt"
    mkdir "$out/watched/sub"
    echo there >"$out/watched/sub/b.txt"
    mv "$out/watched/a.txt" "$out/watched/c.txt"
    sleep 1.5
    import -window root "$out/screenshot.png"
    kill -TERM $pid
    wait $pid || true
' _ "$out"

log=$(ls "$out"/app/Log/*.log 2>/dev/null | head -n 1 || true)
[ -n "$log" ] || { echo "no daily log was written"; cat "$out/program.err"; exit 1; }
fail=0
for want in '?文件?新建?a.txt' '?目录?新建?sub' '?文件?新建?sub/b.txt' '?更名?a.txt' '?文件?更名为?c.txt'; do
    grep -qF -- "$want" "$log" || { echo "missing in the daily log: $want"; fail=1; }
done
[ "$fail" = 0 ] || { cat "$log"; exit 1; }
[ -s "$out/screenshot.png" ] || { echo "no screenshot"; exit 1; }
echo "ok: $(wc -l <"$log") rows in $log; screenshot $out/screenshot.png"
