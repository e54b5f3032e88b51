#!/usr/bin/env bash
# A second copy of the program says "The program already start" and ends; the first runs on untouched. After the
# first has quit, the program starts normally again.
# usage: program_second_copy.sh <QimTarvex executable>
set -euo pipefail
exe=$1
work=$(mktemp -d)
trap 'kill $first 2>/dev/null || true; rm -rf "$work"' EXIT
cp "$exe" "$work/QimTarvex"
export QT_QPA_PLATFORM=offscreen TARVEX_DIALOGS=stderr

# A copy holds the abstract socket "@QimTarvex-<uid>" (the single-instance marker) once it runs: wait for it.
marker="@QimTarvex-$(id -u)"
holds_marker() { grep -q " $marker\$" /proc/net/unix; }
wait_marker() {  # up to 20 s
    for _ in $(seq 200); do
        holds_marker && return 0
        kill -0 "$1" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}
"$work/QimTarvex" 2>"$work/first.err" &
first=$!
wait_marker $first || { echo "the first copy did not keep running"; cat "$work/first.err"; exit 1; }

set +e
timeout 20 "$work/QimTarvex" 2>"$work/second.err"
rc=$?
set -e
[ "$rc" = 0 ] || { echo "second copy: exit $rc"; cat "$work/second.err"; exit 1; }
grep -q "^message: The program already start$" "$work/second.err" || {
    echo "second copy did not show the message"; cat "$work/second.err"; exit 1; }
kill -0 $first || { echo "the first copy ended"; exit 1; }

kill -TERM $first
wait $first || true
"$work/QimTarvex" 2>"$work/third.err" &
third=$!
if ! wait_marker $third; then
    echo "after the first copy quit the program did not start"; cat "$work/third.err"; exit 1
fi
kill -TERM $third
wait $third || true
grep -q "already start" "$work/third.err" && { echo "third copy saw another"; exit 1; }
echo "ok"
