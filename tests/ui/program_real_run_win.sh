#!/usr/bin/env bash
# A real run of the Windows program under Wine on a virtual X display, with the Chinese code page 936: it starts
# beside its own Tarvex.ini (remembering on, the watched directory set), Start is pressed with the mouse, files
# are made, and the rows must reach the daily log beside the executable, in GBK. The screenshot stays in the
# output directory. The Wine prefix, code page and display come from the caller (tools/test-windows.sh window);
# without a display one is started here.
# usage: program_real_run_win.sh <QimTarvex.exe> <output directory>
set -euo pipefail
exe=$1
out=$2
rm -rf "$out"
mkdir -p "$out/app" "$out/watched"
cp "$exe" "$out/app/QimTarvex.exe"
watched_win="Z:$(sed 's|/|\\|g' <<<"$out/watched")"
printf '[Tarvex]\r\nDir=%s\r\n[Event]\r\nSJ3=1\r\nSJ9=1\r\n[Set]\r\nremeberset=1\r\n' "$watched_win" >"$out/app/Tarvex.ini"

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi

export TARVEX_DIALOGS=stderr
unset QT_QPA_PLATFORM
wine "$out/app/QimTarvex.exe" >"$out/program.out" 2>"$out/program.err" </dev/null &
pid=$!
stop() { kill -TERM $pid 2>/dev/null || true; }
trap stop EXIT
# Polled rather than waited for with --sync: Wine makes and drops short-lived X windows of its own, and a search
# that meets one as it goes fails outright.
win=""
for _ in $(seq 120); do
    win=$(xdotool search --onlyvisible --name "^QimTarvex [0-9]" 2>/dev/null | head -n 1 || true)
    [ -z "$win" ] || break
    sleep 0.5
done
[ -n "$win" ] || { echo "no window:"; cat "$out/program.err"; exit 1; }
sleep 2
import -window root "$out/idle.png"
# bStart sits at 416,173 (75 x 21) in the top panel, below the 4-pixel border and the 26-pixel title bar.
xdotool mousemove --window "$win" $((4 + 416 + 37)) $((4 + 26 + 173 + 10)) click 1
sleep 2
echo hello >"$out/watched/a.txt"
mkdir "$out/watched/sub"
echo there >"$out/watched/sub/b.txt"
mv "$out/watched/a.txt" "$out/watched/c.txt"

# Under Wine the rows arrive after a moment: wait until the last one is in the daily log.
log=""
for _ in $(seq 100); do
    sleep 0.2
    log=$(ls "$out"/app/Log/*.log 2>/dev/null | head -n 1 || true)
    [ -n "$log" ] && iconv -f GBK -t UTF-8 "$log" 2>/dev/null | grep -qF '?更名为?c.txt' && break
done
sleep 1
import -window root "$out/screenshot.png"
stop
wait $pid 2>/dev/null || true
trap - EXIT

[ -n "$log" ] || { echo "no daily log was written"; cat "$out/program.err"; exit 1; }
# The log is in the system's code page: GBK bytes, which are no UTF-8.
text=$(iconv -f GBK -t UTF-8 "$log") || { echo "the daily log is not GBK"; od -c "$log" | head; exit 1; }
! iconv -f UTF-8 -t UTF-8 "$log" >/dev/null 2>&1 || { echo "the daily log is UTF-8, not GBK"; cat "$log"; exit 1; }
fail=0
for want in '?文件?新建?a.txt' '?目录?新建?sub' '?文件?新建?sub\b.txt' '?更名?a.txt' '?文件?更名为?c.txt'; do
    grep -qF -- "$want" <<<"$text" || { echo "missing in the daily log: $want"; fail=1; }
done
[ "$fail" = 0 ] || { echo "$text"; exit 1; }
[ -s "$out/screenshot.png" ] || { echo "no screenshot"; exit 1; }
echo "ok: $(wc -l <"$log") rows in $log (GBK); screenshot $out/screenshot.png"
