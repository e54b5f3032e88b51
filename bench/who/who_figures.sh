#!/usr/bin/env bash
# Figures of the attribution helper (qimtarvex-who), as root:
#   writer:  one python3 process creates and deletes 100,000 files on a tmpfs; the helper and inotifywait watch
#            the same folder: records named, and each one's CPU time
#   short:   2,000 touch + 2,000 rm (a process each) on the tmpfs: records named
#   rows:    the same two storms (writer 20,000 + 20,000) through the program itself (--watch --who
#            --json-lines): share of change rows whose JSON line names a maker
#   tree:    a tree of 1,000,000 entries (10,000 folders of 99 files) on ext4: the helper's walk time and memory
# Usage: bench/who/who_figures.sh [build dir]
set -euo pipefail
build=$(cd "${1:-build/default}" && pwd)
helper=$build/qimtarvex-who
program=$(find "$build" -maxdepth 2 -name QimTarvex -type f -perm -u+x | head -1)
[ "$(id -u)" = 0 ] || { echo "run as root" >&2; exit 1; }
[ -x "$helper" ] || { echo "no $helper" >&2; exit 1; }
command -v inotifywait >/dev/null || { echo "inotifywait missing (apt-get install inotify-tools)" >&2; exit 1; }

work=$(mktemp -d)
: >"$work/none.ini"  # an empty Tarvex.ini: the defaults
pids=()
cleanup() {
    exec 3>&-
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    umount "$work/t" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/t"
mount -t tmpfs -o size=2g tmpfs "$work/t"
chmod 777 "$work/t"

cpu_ms() {  # user+system CPU of a process so far, in ms
    awk -v hz="$(getconf CLK_TCK)" '{print ($14 + $15) * 1000 / hz}' "/proc/$1/stat"
}

# Waits until a file stops growing (the listener has caught up).
settle() {
    local last=-1 now
    while now=$(stat -c %s "$1"); [ "$now" != "$last" ]; do last=$now; sleep 0.5; done
}

# The helper's input: a fifo this script holds open for writing, so it never reaches its end.
mkfifo "$work/in"
exec 3<>"$work/in"
start_helper() {  # dir out: starts the helper on dir, its records to out; sets hp
    "$helper" "$1" >"$2" <"$work/in" &
    hp=$!
    pids+=("$hp")
    until grep -q '^ready' "$2" 2>/dev/null; do sleep 0.05; done
}

named_share() {  # records file: "named/total"
    awk -F'\t' '$1 == "R" {n++; if ($3 != 0) k++} END {printf "%d of %d records named (%.2f %%)", k, n, n ? 100 * k / n : 0}' "$1"
}

echo "== writer: one python3 process, 100,000 creates + 100,000 deletes"
mkdir "$work/t/w"
start_helper "$work/t/w" "$work/w.rec"
inotifywait -m -r -e create,delete,modify,attrib,close_write,move --format '%e %w%f' "$work/t/w" >"$work/iw.out" 2>"$work/iw.err" &
iw=$!
pids+=("$iw")
until grep -q "Watches established" "$work/iw.err" 2>/dev/null; do sleep 0.05; done
h0=$(cpu_ms "$hp"); i0=$(cpu_ms "$iw")
start=$(date +%s%N)
python3 - "$work/t/w" <<'PY'
import os, sys
d = sys.argv[1]
for i in range(100000):
    open(os.path.join(d, "f%d" % i), "w").close()
for i in range(100000):
    os.unlink(os.path.join(d, "f%d" % i))
PY
echo "storm took $((($(date +%s%N) - start) / 1000000)) ms"
settle "$work/w.rec"; settle "$work/iw.out"
h1=$(cpu_ms "$hp"); i1=$(cpu_ms "$iw")
echo "helper:      $(named_share "$work/w.rec"), $(grep -c '^lost' "$work/w.rec" || true) overflows, CPU $((${h1%.*} - ${h0%.*})) ms"
echo "inotifywait: $(wc -l <"$work/iw.out") events, CPU $((${i1%.*} - ${i0%.*})) ms"
kill "$hp" "$iw"; wait "$hp" "$iw" 2>/dev/null || true

echo "== short-lived programs: 2,000 touch + 2,000 rm"
mkdir "$work/t/s"
start_helper "$work/t/s" "$work/s.rec"
(cd "$work/t/s" && for i in $(seq 2000); do touch "f$i"; done && for i in $(seq 2000); do rm "f$i"; done)
settle "$work/s.rec"
echo "helper: $(named_share "$work/s.rec")"
echo "  by program: $(awk -F'\t' '$1 == "R" {print ($3 != 0 ? $4 : "(none)")}' "$work/s.rec" | sort | uniq -c | tr '\n' ' ')"
kill "$hp"; wait "$hp" 2>/dev/null || true

if [ -n "$program" ]; then
    echo "== rows named through the program ($program --watch --who --json-lines)"
    for storm in writer short; do
        d=$work/t/r-$storm
        mkdir -p "$d" "$work/logs-$storm"
        "$program" --watch "$d" --subtree --events all --who --json-lines --no-daily-log \
            --log-dir "$work/logs-$storm" --settings "$work/none.ini" >"$work/p.out" 2>&1 &
        pp=$!
        pids+=("$pp")
        until grep -q "naming the makers" "$work/p.out" 2>/dev/null; do sleep 0.05; done
        if [ $storm = writer ]; then
            python3 -c "
import os
for i in range(20000): open('$d/f%d' % i, 'w').close()
for i in range(20000): os.unlink('$d/f%d' % i)"
        else
            (cd "$d" && for i in $(seq 1000); do touch "f$i"; done && for i in $(seq 1000); do rm "f$i"; done)
        fi
        sleep 2
        kill -TERM "$pp"; wait "$pp" 2>/dev/null || true
        cat "$work/logs-$storm"/Log/*.jsonl | awk -v s=$storm '/"action":"(added|deleted|modified|renamed_from|renamed_to)"/ {n++; if (/"pid":/) k++}
            END {printf "%s: %d of %d change rows named (%.2f %%)\n", s, k, n, n ? 100 * k / n : 0}'
    done
fi

echo "== tree of 1,000,000 entries (10,000 folders of 99 files) on $(df -T "$work" | awk 'NR==2 {print $2}')"
python3 - "$work/big" <<'PY'
import os, sys
root = sys.argv[1]
for a in range(100):
    for b in range(100):
        d = os.path.join(root, "a%d" % a, "b%d" % b)
        os.makedirs(d)
        for f in range(99 if b else 98):
            open(os.path.join(d, "f%d" % f), "w").close()
PY
echo "entries: $(find "$work/big" | wc -l)"
start=$(date +%s%N)
start_helper "$work/big" "$work/big.rec"
echo "helper ready after $((($(date +%s%N) - start) / 1000000)) ms: $(head -1 "$work/big.rec" | cut -f2) folders;" \
    "$(grep -E 'VmRSS|VmHWM' /proc/$hp/status | tr -s ' \t' ' ' | tr '\n' ' ')"
kill "$hp"; wait "$hp" 2>/dev/null || true
