#!/usr/bin/env bash
# The systemd template unit passes systemd-analyze verify without a word, for an instance, with the program at
# the path the unit names replaced by the one built here.
# usage: service_unit.sh <unit file> <qimtarvexd executable> <work dir>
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
sed "s|^ExecStart=/usr/bin/qimtarvexd |ExecStart=$exe |" "$unit" >"$work/$instance"
grep -q "^ExecStart=$exe --watch /%I " "$work/$instance" || { echo "FAIL: no ExecStart of the program"; exit 1; }
report=$(systemd-analyze verify "$work/$instance" 2>&1) || { echo "$report"; echo "FAIL: verify"; exit 1; }
[ -z "$report" ] || { echo "$report"; echo "FAIL: verify has something to say"; exit 1; }
# Hardened: systemd's own exposure score for the unit at most 2.0 (where this systemd can tell).
if score=$(systemd-analyze security --offline=true "$work/$instance" 2>/dev/null |
    sed -n 's/.*Overall exposure level for .*: \([0-9.]*\) .*/\1/p'); then
    if [ -n "$score" ] && awk -v s="$score" 'BEGIN { exit !(s > 2.0) }'; then
        echo "FAIL: exposure $score, more than 2.0"
        exit 1
    fi
    [ -n "$score" ] && echo "exposure $score"
fi
echo "$instance verified"
