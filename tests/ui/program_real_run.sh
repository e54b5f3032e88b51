#!/usr/bin/env bash
# A real run on a virtual X display: the program starts beside its own Tarvex.ini (remembering on, the watched
# directory set), Start is pressed with the mouse, files are made, and the rows must reach the daily log beside the
# executable. The screenshot stays in the output directory.
# usage: program_real_run.sh <QimTarvex executable> <output directory>
set -euo pipefail
# shellcheck source=SCRIPTDIR/../support/program_run.sh
. "$(dirname "$0")/../support/program_run.sh"
exe=$1
out=$2
rm -rf "$out"
mkdir -p "$out/watched"
place_program "$exe" "$out" '[Tarvex]' "Dir=$out/watched" '[Event]' SJ3=1 SJ9=1 '[Set]' remeberset=1

export TARVEX_DIALOGS=stderr
on_virtual_display '
    out=$1
    start_program "$out" 2>"$out/program.err"
    win=$(main_window)
    press_start "$win"
    # The window says when its picture of the tree is taken: from then on every change is a row.
    for _ in $(seq 150); do grep -q "status: the tree is read" "$out/program.err" && break; sleep 0.1; done
    echo hello >"$out/watched/a.txt"
    mkdir "$out/watched/sub"
    echo there >"$out/watched/sub/b.txt"
    mv "$out/watched/a.txt" "$out/watched/c.txt"
    # The last row in the daily log: the list shows them all for the screenshot.
    for _ in $(seq 150); do grep -qF "?c.txt" "$out"/app/Log/*.log 2>/dev/null && break; sleep 0.1; done
    import -window root "$out/screenshot.png"
    stop_program
' "$out"

log=$(daily_log "$out")
[ -n "$log" ] || { echo "no daily log was written"; cat "$out/program.err"; exit 1; }
fail=0
for want in '?文件?新建?a.txt' '?目录?新建?sub' '?文件?新建?sub/b.txt' '?更名?a.txt' '?文件?更名为?c.txt'; do
    grep -qF -- "$want" "$log" || { echo "missing in the daily log: $want"; fail=1; }
done
[ "$fail" = 0 ] || { cat "$log"; exit 1; }
[ -s "$out/screenshot.png" ] || { echo "no screenshot"; exit 1; }
echo "ok: $(wc -l <"$log") rows in $log; screenshot $out/screenshot.png"
