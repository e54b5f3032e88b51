#!/usr/bin/env bash
# The JSON Lines through Debian's rsyslog: a shipper tails Log/*.jsonl (imfile) and forwards each line over TCP
# on the loopback (omfwd); a second rsyslog (imtcp) writes what it receives. Every row arrives once, unchanged,
# and every line received is one JSON object. Exits 77 (skipped) where rsyslog is not installed.
# usage: rsyslog_chain.sh <json_lines_feeder> <work dir>
set -euo pipefail
feeder=$1
work=$2
rows=${TARVEX_RSYSLOG_ROWS:-5000}
rsyslogd=$(command -v rsyslogd || echo /usr/sbin/rsyslogd)
if [ ! -x "$rsyslogd" ]; then
    echo "SKIP: rsyslog is not installed (tools/deps.sh test installs it)"
    exit 77
fi
if [ ! -f /usr/lib/x86_64-linux-gnu/rsyslog/imfile.so ] && ! ls /usr/lib/*/rsyslog/imfile.so >/dev/null 2>&1; then
    echo "SKIP: rsyslog has no imfile module here"
    exit 77
fi

rm -rf "$work" && mkdir -p "$work/app/Log" "$work/shipper" "$work/store"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

# The central store: writes each message as it came.
cat >"$work/store.conf" <<CONF
global(workDirectory="$work/store")
module(load="imtcp")
input(type="imtcp" port="$port" address="127.0.0.1")
template(name="asReceived" type="string" string="%rawmsg%\n")
action(type="omfile" file="$work/received.jsonl" template="asReceived")
CONF
# The shipper beside the program: the README's set-up.
cat >"$work/shipper.conf" <<CONF
global(workDirectory="$work/shipper")
module(load="imfile" mode="inotify")
input(type="imfile" file="$work/app/Log/*.jsonl" tag="qimtarvex" addMetadata="off")
template(name="line" type="string" string="%msg%\n")
action(type="omfwd" target="127.0.0.1" port="$port" protocol="tcp" template="line"
       queue.type="LinkedList" action.resumeRetryCount="-1")
CONF
for conf in store shipper; do
    "$rsyslogd" -N1 -f "$work/$conf.conf" >"$work/$conf.check" 2>&1 || { cat "$work/$conf.check"; exit 1; }
done

"$rsyslogd" -n -f "$work/store.conf" -i "$work/store.pid" >"$work/store.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.1
done
"$rsyslogd" -n -f "$work/shipper.conf" -i "$work/shipper.pid" >"$work/shipper.out" 2>&1 &
pids+=($!)

# The rows are written while the shipper runs: it follows the file as it grows.
"$feeder" "$work/app/" "$rows"
sent=$(cat "$work"/app/Log/*.jsonl | wc -l)
[ "$sent" -eq "$rows" ] || { echo "FAIL: the feeder wrote $sent JSON lines for $rows rows"; exit 1; }

for _ in $(seq 600); do
    [ -f "$work/received.jsonl" ] && [ "$(wc -l <"$work/received.jsonl")" -ge "$sent" ] && break
    sleep 0.1
done
# Both stop cleanly, the shipper first: what it still queued goes out, so a line sent twice shows below.
kill -TERM "${pids[1]}"; wait "${pids[1]}" 2>/dev/null || true
kill -TERM "${pids[0]}"; wait "${pids[0]}" 2>/dev/null || true
pids=()

python3 - "$work" <<'PY'
import glob, json, sys
work = sys.argv[1]
sent = open(glob.glob(work + "/app/Log/*.jsonl")[0], "rb").read().splitlines()
received = open(work + "/received.jsonl", "rb").read().splitlines()
for n, line in enumerate(received, 1):
    row = json.loads(line)
    # The machine's name too, which a template of %msg% alone would drop.
    for key in ("time", "kind", "action", "kind_text", "action_text", "name", "host", "path", "seq"):
        assert key in row, f"received line {n} lacks {key}: {line!r}"
if received != sent:
    missing = len(set(sent) - set(received))
    extra = len(received) - len(sent)
    print(f"FAIL: sent {len(sent)} lines, received {len(received)} ({missing} missing, {extra:+d} in count)")
    for a, b in zip(sent, received):
        if a != b:
            print("first difference:\n  sent     ", a, "\n  received ", b)
            break
    sys.exit(1)
odd = [json.loads(l) for l in received if b"name_base64" in l]
assert odd and all(r["name"].startswith(tuple("0123456789")) for r in odd), "the name that is not UTF-8"
print(f"every one of {len(sent)} rows arrived once, unchanged ({len(odd)} with raw name bytes)")
PY
