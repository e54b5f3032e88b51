#!/usr/bin/env bash
# Runs the watch benchmarks with inotifywait (inotify-tools) watching the same directories at the same time:
#   storm:  100,000 files created then deleted; both watchers' counts of the 200,000 changes
#   tree:   recursive start on 10,000 directories; inotifywait's time to "Watches established"
# Usage: bench/watch/side_by_side.sh [build dir with bench/watch_session_bench]
set -euo pipefail
build=${1:-build/default}
bench=$build/bench/watch_session_bench
[ -x "$bench" ] || { echo "no $bench: configure with -DTARVEX_BUILD_BENCH=ON and build it" >&2; exit 1; }
command -v inotifywait >/dev/null || { echo "inotifywait missing (apt-get install inotify-tools)" >&2; exit 1; }

work=$(mktemp -d)
trap 'kill "${iw:-0}" 2>/dev/null || true; rm -rf "$work"' EXIT

echo "== storm"
mkdir -p "$work/storm"
inotifywait -m -r -e create,delete --format '%e %w%f' "$work/storm" >"$work/iw.out" 2>"$work/iw.err" &
iw=$!
until grep -q "Watches established" "$work/iw.err" 2>/dev/null; do sleep 0.05; done
TARVEX_BENCH_DIR=$work/storm "$bench" --benchmark_filter=BM_Storm
sleep 2
kill "$iw"
wait "$iw" 2>/dev/null || true
echo "inotifywait: $(grep -c '^CREATE' "$work/iw.out") creations, $(grep -c '^DELETE' "$work/iw.out") deletions," \
    "$(grep -c 'Q_OVERFLOW' "$work/iw.out" || true) overflows (of 100000 + 100000)"

echo "== recursive start on 10,000 directories"
mkdir -p "$work/tree"
for i in $(seq 0 99); do
    mkdir -p "$work/tree/d$i"
    (cd "$work/tree/d$i" && mkdir e{0..99})
done
for round in 1 2 3; do
    start=$(date +%s%N)
    inotifywait -r -e create "$work/tree" >/dev/null 2>"$work/iw2.err" &
    iw=$!
    until grep -q "Watches established" "$work/iw2.err" 2>/dev/null; do sleep 0.005; done
    echo "inotifywait -r: watches established after $((($(date +%s%N) - start) / 1000000)) ms (includes process start)"
    kill "$iw"
    wait "$iw" 2>/dev/null || true
done
TARVEX_BENCH_DIR=$work/tree "$bench" --benchmark_filter=BM_RecursiveStart
