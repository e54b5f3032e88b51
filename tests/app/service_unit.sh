#!/usr/bin/env bash
# The systemd template unit passes systemd-analyze verify without a word, for an instance, with the program at
# the path the unit names replaced by the one built here.
# usage: service_unit.sh <unit file> <QimTarvex executable> <work dir>
set -euo pipefail
unit=$1
exe=$2
work=$3
if ! command -v systemd-analyze >/dev/null; then
    echo "SKIP: systemd-analyze is not installed (Debian: systemd)"
    exit 77
fi
rm -rf "$work" && mkdir -p "$work"
name=$(basename "$unit")
instance=${name/@./@$(systemd-escape --path "/srv/drop box").}
sed "s|^ExecStart=/usr/bin/QimTarvex |ExecStart=$exe |" "$unit" >"$work/$instance"
grep -q "^ExecStart=$exe --watch /%I " "$work/$instance" || { echo "FAIL: no ExecStart of the program"; exit 1; }
report=$(systemd-analyze verify "$work/$instance" 2>&1) || { echo "$report"; echo "FAIL: verify"; exit 1; }
[ -z "$report" ] || { echo "$report"; echo "FAIL: verify has something to say"; exit 1; }
echo "$instance verified"
