#!/usr/bin/env bash
# The headless service, run as a service manager would: no display at all. It watches a tree, records changes
# into the daily log and the JSON Lines (every line parsed), says when the watched folder is gone and when it is
# back, and ends cleanly with status 0 on SIGTERM and on SIGINT; a folder it cannot watch ends it with status 1,
# a mistake on the command line with status 2.
# usage: program_headless.sh <QimTarvex executable> <output directory>
set -euo pipefail
exe=$1
out=$2
rm -rf "$out"
mkdir -p "$out/w" "$out/logs"
unset DISPLAY WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb  # would abort without a display, if the service ever made an application object

fail() {
    echo "FAIL: $*" >&2
    for f in "$out"/*.out "$out"/*.err; do [ -s "$f" ] && { echo "--- $f"; cat "$f"; }; done >&2
    exit 1
}
# Each step waits for what the previous one must give (up to 30 s), never for a fixed time.
wait_for() {  # a text the JSON Lines must come to hold
    for _ in $(seq 300); do
        grep -qF -- "$1" "$out"/logs/Log/*.jsonl 2>/dev/null && return 0
        sleep 0.1
    done
    fail "timed out waiting for: $1"
}
wait_exit() {  # pid, expected status
    local status=0
    for _ in $(seq 300); do
        kill -0 "$1" 2>/dev/null || break
        sleep 0.1
    done
    wait "$1" || status=$?
    [ "$status" -eq "$2" ] || fail "exit status $status, expected $2"
}

: >"$out/none.ini"  # an empty Tarvex.ini: the defaults
"$exe" --watch "$out/w" --subtree --events all --log-dir "$out/logs" --json-lines --daily-log \
    --settings "$out/none.ini" >"$out/run.out" 2>"$out/run.err" &
pid=$!
trap 'kill -TERM $pid 2>/dev/null || true' EXIT
for _ in $(seq 300); do
    grep -q "the tree is read" "$out/run.out" && break
    kill -0 $pid 2>/dev/null || fail "the service ended at once"
    sleep 0.1
done

: >"$out/w/a.txt"
mkdir "$out/w/sub"
: >"$out/w/sub/b.txt"
mv "$out/w/a.txt" "$out/w/c.txt"
: >"$out/w/$(printf 'caf\xe9 "q".txt')"
rm "$out/w/c.txt"
wait_for '"action":"deleted","kind_text":"文件","action_text":"删除","name":"c.txt"'
# The watched folder gone, and back.
rm -rf "$out/w"
wait_for '"reason":"root_gone"'
mkdir "$out/w"
wait_for '"action":"watch_resumed"'
: >"$out/w/back.txt"
wait_for '"name":"back.txt"'

kill -TERM $pid
wait_exit $pid 0
grep -q "stopped watching" "$out/run.out" || fail "no word of the stop"
# Standard error holds what went wrong, and nothing else: here the folder that was gone, once.
[ "$(cat "$out/run.err")" = "QimTarvex: changes missed in the watched folder (root_gone)" ] ||
    fail "the service's errors are not the one loss"
grep -q "the tree is read (1 folder);" "$out/run.out" || fail "no word of the picture, in the singular"
[ "$(grep -n . "$out/run.out" | grep -m1 "watching " | cut -d: -f1)" = 1 ] || fail "\"watching\" is not the first line"

python3 - "$out" "$(dirname "$0")/../../README.md" <<'PY' || fail "the logs"
import base64, glob, json, re, socket, sys
out, readme = sys.argv[1], sys.argv[2]
[jsonl] = glob.glob(out + "/logs/Log/*.jsonl")
[daily] = glob.glob(out + "/logs/Log/*.log")
rows = [json.loads(line) for line in open(jsonl, "rb").read().splitlines()]
lines = open(daily, "rb").read().split(b"\r\n")[:-1]
assert len(rows) == len(lines), f"{len(rows)} JSON lines, {len(lines)} daily log lines"
def has(**want):
    return any(all(r.get(k) == v for k, v in want.items()) for r in rows)
for want in [dict(kind="file", action="added", name="a.txt"), dict(kind="directory", action="added", name="sub"),
             dict(kind="file", action="added", name="sub/b.txt"), dict(action="renamed_from", name="a.txt"),
             dict(action="renamed_to", name="c.txt", action_text="更名为"), dict(action="deleted", name="c.txt"),
             dict(action="changes_lost", reason="root_gone", action_text="遗漏变化"),
             dict(action="watch_resumed", kind="directory"), dict(action="added", name="back.txt")]:
    assert has(**want), f"no row {want}"
odd = [r for r in rows if "name_base64" in r]
assert odd and base64.b64decode(odd[0]["name_base64"]) == b'caf\xe9 "q".txt', odd
for r in rows:
    assert r["time"][10] == "T" and r["time"][-6] in "+-" and r["time"][-3] == ":", r["time"]

# The README's table of fields, line by line: each field a line holds is documented with its type, the "every
# line" ones are in every line, and each of the others came in this run but for those it cannot make.
section = open(readme, encoding="utf-8").read().split("## Logs for shippers: JSON Lines")[1].split("\n## ")[0]
table = {m[1]: (m[2], m[3]) for m in re.finditer(r"^\| `(\w+)` \| (string|number) \| ([^|]+) \|", section, re.M)}
assert table, "no table of fields in the README"
types = {"string": str, "number": int}
for r in rows:
    for key, value in r.items():
        assert key in table, f"{key} is not in the README's table: {r}"
        assert type(value) is types[table[key][0]], f"{key} is not a {table[key][0]}: {r}"
    missing = [f for f, (_, where) in table.items() if where.strip() == "every line" and f not in r]
    assert not missing, f"no {missing} in {r}"
seen = {key for r in rows for key in r}
cannot = {"count": "a queue overflow", "process": "the who helper, as root", "pid": "the same", "user": "the same"}
assert set(table) - seen <= set(cannot), f"documented, never written here: {set(table) - seen - set(cannot)}"

# What the fields say.
root = out + "/w"
assert all(r["host"] == socket.gethostname() and r["root"] == root for r in rows), rows[0]
for r in rows:
    assert r["path"] == (root + "/" + r["name"] if r["name"] else root), r
assert [r["seq"] for r in rows] == list(range(1, len(rows) + 1)), [r["seq"] for r in rows]
[moved] = [r for r in rows if r["action"] == "renamed_from"]
[to] = [r for r in rows if r["action"] == "renamed_to"]
assert moved["rename_id"] == to["rename_id"] and moved["seq"] + 1 == to["seq"], (moved, to)
assert base64.b64decode(odd[0]["path_base64"]) == (root + "/").encode() + b'caf\xe9 "q".txt', odd
[gone] = [r for r in rows if r["action"] == "changes_lost"]
assert gone["name"] == "" and gone["text"] == "监视的目录已不存在, 等它再出现", gone
print(f"{len(rows)} rows in both logs, every JSON line parsed, every field as the README's table says")
PY

# SIGINT ends it as cleanly.
mkdir -p "$out/w2"
"$exe" --watch "$out/w2" --events file-name --log-dir "$out/logs2" --settings "$out/none.ini" \
    >"$out/int.out" 2>"$out/int.err" &
pid=$!
for _ in $(seq 300); do
    grep -q "watching" "$out/int.out" && break
    sleep 0.1
done
kill -INT $pid
wait_exit $pid 0

# SIGHUP too, with its "stopped" line; with standard error on the journal's stream, every line carries its
# syslog priority (here a file stands in for the journal's stream).
: >"$out/hup.err"
JOURNAL_STREAM=$(stat -L -c '%d:%i' "$out/hup.err") \
    "$exe" --watch "$out/w2" --events file-name --log-dir "$out/logs2" --settings "$out/none.ini" \
    >>"$out/hup.err" 2>>"$out/hup.err" &
pid=$!
for _ in $(seq 300); do
    grep -q "the tree is read" "$out/hup.err" && break
    sleep 0.1
done
kill -HUP $pid
wait_exit $pid 0
grep -q '^<6>QimTarvex: watching ' "$out/hup.err" || fail "no priority on the journal's lines"
grep -q '^<6>QimTarvex: stopped watching ' "$out/hup.err" || fail "SIGHUP: no word of the stop"

# A folder that cannot be watched: status 1 and the path in the message. A mistake: status 2.
status=0
"$exe" --watch "$out/missing" --events all --settings "$out/none.ini" >"$out/missing.out" 2>"$out/missing.err" ||
    status=$?
[ "$status" -eq 1 ] || fail "a missing folder: exit status $status"
grep -qF "$out/missing" "$out/missing.err" || fail "the message does not name the folder"
status=0
"$exe" --watch "$out/w" --events nonsense >"$out/mistake.out" 2>&1 || status=$?
[ "$status" -eq 2 ] || fail "an unknown kind of change: exit status $status"
for mistake in "--wacth $out/w" "--watch $out/w --watch $out/w2" "--watch $out/w --settings $out/missing.ini"; do
    status=0
    # shellcheck disable=SC2086
    "$exe" $mistake >"$out/mistake.out" 2>&1 || status=$?
    [ "$status" -eq 2 ] || fail "$mistake: exit status $status"
    [ -s "$out/mistake.out" ] || fail "$mistake: said nothing"
done
trap - EXIT
echo "headless service: start, changes, gone and back, SIGTERM, SIGINT, SIGHUP, failures: as expected"
