#!/bin/sh
# Runs a command on a fresh virtual X display with a system tray host (trayer), as a desktop session has.
set -eu
if [ -z "${TARVEX_ON_XVFB:-}" ]; then
    export TARVEX_ON_XVFB=1
    exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi
export QT_QPA_PLATFORM=xcb
trayer --edge top --align right --widthtype request --height 32 >/dev/null 2>&1 &
tray_host=$!
trap 'kill "$tray_host" 2>/dev/null || true' EXIT
"$@"
