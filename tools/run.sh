#!/usr/bin/env bash
# Builds the program and starts it. Without a display it starts a virtual one (Xvfb, with a CJK font), shows the
# window there for a few seconds and saves a screenshot whose path it prints. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/deps.sh build run
# Its own build directory, so that the test build's settings are never changed by this one.
cmake -S . -B build/run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVEX_BUILD_TESTS=OFF \
    -DTARVEX_BUILD_BENCH=OFF >/dev/null
cmake --build build/run -j "$(nproc)" --target QimTarvex
exe=build/run/src/QimTarvex

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    exec "$exe" "$@"
fi

shot=${TARVEX_SCREENSHOT:-$(pwd)/build/QimTarvex-screenshot.png}
secs=${TARVEX_SHOW_SECONDS:-4}
echo "No display here: starting QimTarvex on a virtual display (Xvfb) for ${secs} s."
# Messages go to standard error there, since nobody can press OK on a virtual display.
TARVEX_DIALOGS=stderr xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    "$1" & pid=$!
    sleep "$2"
    import -window root "$3"
    kill -TERM $pid 2>/dev/null || true
    wait $pid 2>/dev/null || true
' _ "$exe" "$secs" "$shot"
# Keep the window only: the bare virtual screen around it is black.
convert "$shot" -trim +repage "$shot"
echo "Screenshot of the window: $shot"
