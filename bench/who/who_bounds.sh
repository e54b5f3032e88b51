#!/usr/bin/env bash
# Memory bounds of the attribution helper (qimtarvex-who), as root, each on a tmpfs of its own:
#   deep:    a tree a/a/a/... DEPTH folders deep (default 20,000) made while the helper watches, then a file
#            at the bottom: when its record comes, and the helper's peak resident memory (/usr/bin/time -v)
#   unread:  the program stops reading the helper's output while FILES files (default 300,000) are made
#            beside the watched folder on the same file system: unreclaimable kernel memory (SUnreclaim in
#            /proc/meminfo) before and after, the helper's peak resident memory
# Usage: bench/who/who_bounds.sh [helper] [depth] [files]
set -euo pipefail
helper=${1:-build/default/qimtarvex-who}
depth=${2:-20000}
files=${3:-300000}
[ "$(id -u)" = 0 ] || { echo "run as root" >&2; exit 1; }
work=$(mktemp -d)
hp=
cleanup() {
    [ -n "$hp" ] && pkill -P "$hp" 2>/dev/null || true
    exec 3>&- 4>&- 2>/dev/null || true
    umount -l "$work/t" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/t"
mount -t tmpfs -o size=1g,nr_inodes=2000000 tmpfs "$work/t"
# The helper's input: a fifo held open here; closing it ends the helper, and /usr/bin/time reports.
start_input() { rm -f "$work/in"; mkfifo "$work/in"; exec 3<>"$work/in"; }
stop_helper() { exec 3>&-; wait "$hp" 2>/dev/null || true; hp=; }

echo "== deep: a tree $depth folders deep, made while the helper watches"
mkdir "$work/t/d"
start_input
timeout 300 /usr/bin/time -v -o "$work/deep.time" "$helper" "$work/t/d" <"$work/in" >"$work/deep.rec" 3>&- &
hp=$!
until grep -q '^ready' "$work/deep.rec" 2>/dev/null; do sleep 0.05; done
start=$(date +%s%N)
python3 - "$work/t/d" "$depth" <<'PY'
import os, sys
fd = os.open(sys.argv[1], os.O_RDONLY)
for _ in range(int(sys.argv[2])):
    os.mkdir("a", dir_fd=fd)
    sub = os.open("a", os.O_RDONLY, dir_fd=fd)
    os.close(fd)
    fd = sub
PY
# Once the helper has caught up (its queue may have overflowed meanwhile: "lost"), a file at the bottom.
while now=$(stat -c %s "$work/deep.rec"); sleep 1; [ "$now" != "$(stat -c %s "$work/deep.rec")" ]; do :; done
echo "$(grep -c '^lost' "$work/deep.rec" || true) overflows of the kernel's queue while the tree was made"
start=$(date +%s%N)
python3 - "$work/t/d" "$depth" <<'PY'
import os, sys
fd = os.open(sys.argv[1], os.O_RDONLY)
for _ in range(int(sys.argv[2])):
    sub = os.open("a", os.O_RDONLY, dir_fd=fd)
    os.close(fd)
    fd = sub
os.close(os.open("bottom.txt", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd))
PY
for _ in $(seq 1200); do grep -q 'bottom.txt' "$work/deep.rec" && break; sleep 0.1; done
if grep -q 'bottom.txt' "$work/deep.rec"; then
    echo "the change at the bottom told after $((($(date +%s%N) - start) / 1000000)) ms"
else
    echo "the change at the bottom not told within 120 s"
fi
stop_helper
grep -E "Maximum resident|Elapsed" "$work/deep.time" || echo "(no figures: the helper was ended by the time limit)"
rm -rf "$work/t/d" 2>/dev/null || true

echo "== unread: $files files beside the watched folder, the output never read"
mkdir "$work/t/w" "$work/t/elsewhere" "$work/t/alone"
# The files themselves take kernel memory too: the same number made with no helper first, for comparison.
base0=$(awk '/^SUnreclaim/ {print $2}' /proc/meminfo)
python3 -c 'import os, sys
for i in range(int(sys.argv[2])): open(os.path.join(sys.argv[1], "f%d" % i), "w").close()' "$work/t/alone" "$files"
sleep 2
base1=$(awk '/^SUnreclaim/ {print $2}' /proc/meminfo)
echo "SUnreclaim without a helper: $(((base1 - base0) / 1024)) MB more for the files alone"
mkfifo "$work/out"
exec 4<>"$work/out"
start_input
before=$(awk '/^SUnreclaim/ {print $2}' /proc/meminfo)
/usr/bin/time -v -o "$work/unread.time" "$helper" "$work/t/w" <"$work/in" >"$work/out" 2>/dev/null 3>&- 4>&- &
hp=$!
sleep 1
# The output is a fifo nobody reads: the helper's writes cannot proceed.
python3 - "$work/t/w" "$work/t/elsewhere" "$files" <<'PY'
import os, sys
w, e, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
for i in range(2000):
    open(os.path.join(w, "w%d" % i), "w").close()
for i in range(n):
    open(os.path.join(e, "f%d" % i), "w").close()
PY
sleep 2
after=$(awk '/^SUnreclaim/ {print $2}' /proc/meminfo)
echo "SUnreclaim: $before kB before, $after kB after ($(((after - before) / 1024)) MB more)"
exec 4>&-  # the reader goes: a helper blocked in write() now ends too
stop_helper
grep -E "Maximum resident" "$work/unread.time" || true
