#!/bin/sh
# The real program on an X display, watching a folder, receives SIGTERM (the session ends): it quits at once with
# exit code 0 and asks nothing, and its daily log keeps every change recorded before.
# Usage: tray_program_sigterm.sh <QimTarvex>   (run on a display, e.g. through with_tray.sh)
set -eu
program=$1
work=$(mktemp -d)
pid=
cleanup() {
    if [ -n "$pid" ]; then kill -9 "$pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$work/app" "$work/watched"
cp "$program" "$work/app/QimTarvex"
printf '[Set]\r\nremeberset=1\r\n[Tarvex]\r\nDir=%s\r\n' "$work/watched" >"$work/app/Tarvex.ini"
"$work/app/QimTarvex" &
pid=$!

wid=$(timeout 20 xdotool search --sync --onlyvisible --name '^QimTarvex' | head -n 1) || fail "no window"
logged() { cat "$work/app/Log/"*.log 2>/dev/null | grep -q "$1"; }

# Start: the button sits at 416,173 in the top panel, below the 4-pixel frame and the 26-pixel title bar. Click
# until a change shows up in the daily log (the window may still be settling).
n=0
until logged "probe-"; do
    n=$((n + 1))
    [ "$n" -le 20 ] || fail "the watch did not start"
    xdotool mousemove --window "$wid" 457 213 click 1
    sleep 0.5
    touch "$work/watched/probe-$n"
    sleep 0.5
done

for i in 1 2 3 4 5; do echo "$i" >"$work/watched/before-term-$i.txt"; done
n=0
until logged "before-term-5.txt"; do
    n=$((n + 1))
    [ "$n" -le 50 ] || fail "changes did not reach the daily log"
    sleep 0.2
done
lines_before=$(cat "$work/app/Log/"*.log | wc -l)

kill -TERM "$pid"
n=0
while kill -0 "$pid" 2>/dev/null; do
    n=$((n + 1))
    [ "$n" -le 100 ] || fail "still running 10 s after SIGTERM (a question?)"
    sleep 0.1
done
rc=0
wait "$pid" || rc=$?
pid=
[ "$rc" -eq 0 ] || fail "exit code $rc"

lines_after=$(cat "$work/app/Log/"*.log | wc -l)
[ "$lines_after" -ge "$lines_before" ] || fail "daily log lost lines ($lines_before -> $lines_after)"
for i in 1 2 3 4 5; do logged "before-term-$i.txt" || fail "before-term-$i.txt missing from the daily log"; done
# Every line is whole: "<image>?<time>?<kind>?<action>?<name>" ending in CR LF.
if cat "$work/app/Log/"*.log | tr -d '\r' | grep -vqE '^[0-4]\?[^?]*\?[^?]*\?[^?]*\?.+$'; then
    fail "a damaged daily log line"
fi
echo "PASS: SIGTERM ended the watching program with 0 and a whole daily log ($lines_after lines)"
