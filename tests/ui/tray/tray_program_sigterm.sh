#!/bin/sh
# The real program on an X display, watching a folder, receives SIGTERM (the session ends): it quits at once with
# exit code 0 and asks nothing, and its daily log keeps every change recorded before.
# Usage: tray_program_sigterm.sh <QimTarvex>   (run on a display, e.g. through with_tray.sh)
set -eu
# shellcheck source=SCRIPTDIR/../../support/program_run.sh
. "$(dirname "$0")/../../support/program_run.sh"
program=$1
temp_run

mkdir -p "$work/watched"
place_program "$program" "$work" '[Set]' remeberset=1 '[Tarvex]' "Dir=$work/watched"
start_program "$work"

wid=$(main_window 20) || fail "no window"
logged() { cat "$work/app/Log/"*.log 2>/dev/null | grep -q "$1"; }

# Start, clicked until a change shows up in the daily log (the window may still be settling).
n=0
until logged "probe-"; do
    n=$((n + 1))
    [ "$n" -le 20 ] || fail "the watch did not start"
    press_start "$wid"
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
