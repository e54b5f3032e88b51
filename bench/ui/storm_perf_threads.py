#!/usr/bin/env python3
# Share of samples per thread in a profile of the program taken by storm_side_by_side.sh (STORM_PERF=1), and the
# processor time each thread had. Call chains are cut short (no frame pointers), so each thread is named by the
# functions seen in its samples: the main thread is the one whose tid is the pid; the reader's thread the one
# with the inotify drain and translator; the wait thread the one with the tree snapshot and recovery; any other
# (Qt's own threads) is "other".
# usage: bench/ui/storm_perf_threads.py perf-storm.data
import collections, subprocess, sys

MARKS = {"reader": ("drainLoop", "drainLocked", "InotifyTranslator", "InotifySource::"),
         "batch worker": ("BatchWorker", "TreeSnapshot::", "Recovery::", "DirLister::")}
data = sys.argv[1]
out = subprocess.run(["perf", "script", "-i", data, "-F", "pid,tid,period,ip,sym"], capture_output=True, text=True,
                     errors="replace").stdout
count = collections.Counter(); ns = collections.Counter(); hits = collections.defaultdict(collections.Counter); pidOf = {}
tid = None
for line in out.splitlines():
    if not line.strip():
        continue
    if not line.startswith("\t"):
        f = line.split()
        p, t = f[0].split("/")
        tid = int(t); pidOf[tid] = int(p); count[tid] += 1; ns[tid] += int(f[1])
    else:
        for role, marks in MARKS.items():
            if any(m in line for m in marks):
                hits[tid][role] += 1
def roleOf(t):
    if t == pidOf[t]:
        return "main thread"
    if hits[t]:
        return hits[t].most_common(1)[0][0]
    return "other"
total = sum(count.values()); agg = collections.Counter(); aggNs = collections.Counter()
for t, c in count.items():
    agg[roleOf(t)] += c; aggNs[roleOf(t)] += ns[t]
print(f"{data}: {total} samples ({sum(ns.values()) / 1e9:.2f} s of processor time)")
for r, c in agg.most_common():
    print(f"  {r:12s} {100 * c / total:5.1f} % of samples  {aggNs[r] / 1e9:5.2f} s")
