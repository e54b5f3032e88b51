#!/usr/bin/env bash
# The tree snapshot's scan beside find on the same tree of 1,000,000 entries (100 x 100 directories with 99
# files each), taken turn about so both see the same cache and the same machine load: find's time with
# -printf '%s %T@\n' (it stats every entry, as the scan does), the scan's time, their ratio, the snapshot's
# own memory count and the growth of the process's resident set.
# Usage: bench/watch/snapshot_vs_find.sh [build dir with bench/snapshot_bench] [tree]
# The tree is made once (about a minute) and kept for later runs; remove it by hand.
set -euo pipefail
build=${1:-build/default}
tree=${2:-/tmp/tarvex-million}
bench=$build/bench/snapshot_bench
[ -x "$bench" ] || { echo "no $bench: configure with -DTARVEX_BUILD_BENCH=ON and build it" >&2; exit 1; }

if [ ! -f "$tree/.complete" ]; then
    echo "-- making $tree"
    rm -rf "$tree"
    python3 - "$tree" <<'EOF'
import os, sys
root = sys.argv[1]
for i in range(100):
    for j in range(100):
        d = os.path.join(root, "dir_%03d" % i, "sub_%03d" % j)
        os.makedirs(d)
        for k in range(99):
            os.close(os.open(os.path.join(d, "file_%05d.txt" % k), os.O_CREAT | os.O_WRONLY, 0o644))
EOF
    touch "$tree/.complete"
fi
echo "-- $(find "$tree" -mindepth 1 | wc -l) entries; load: $(uptime | sed 's/.*load/load/')"

ms() { echo $((($(date +%s%N) - $1) / 1000000)); }
scan_ms() {
    TARVEX_BENCH_TREE=$tree "$bench" --benchmark_filter='BM_Scan' --benchmark_repetitions=1 \
        --benchmark_format=csv 2>/dev/null | grep '^"BM_Scan' | head -1
}
find "$tree" -printf '%s %T@\n' >/dev/null  # warm the cache for both
finds=()
scans=()
for round in 1 2 3; do
    start=$(date +%s%N)
    find "$tree" -printf '%s %T@\n' >/dev/null
    f=$(ms "$start")
    line=$(scan_ms)
    # csv: name,iterations,real_time,cpu_time,time_unit,...,counters
    s=$(echo "$line" | cut -d, -f3 | cut -d. -f1)
    finds+=("$f")
    scans+=("$s")
    echo "round $round: find ${f} ms, snapshot scan ${s} ms, ratio $(awk "BEGIN{printf \"%.2f\", $s/$f}")"
done
echo "-- snapshot memory and resident-set growth of one scan:"
TARVEX_BENCH_TREE=$tree "$bench" --benchmark_filter='BM_Scan' --benchmark_repetitions=1 2>/dev/null | grep BM_Scan
echo "-- load after: $(uptime | sed 's/.*load/load/')"
