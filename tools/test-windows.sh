#!/usr/bin/env bash
# Cross-builds the portable core for Windows with mingw-w64 (x86_64 and i686) and runs its tests under Wine
# (x86_64 only: 32-bit Wine cannot run on these machines). The test output goes to build/mingw64/ctest.log.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

jobs=$(nproc)
[ "$jobs" -le 2 ] || jobs=2

# A target that fails to build does not stop the others: its tests then show as failed in the ctest run.
build_rc=0
echo "-- configure and build: mingw64"
cmake --preset mingw64 >/dev/null
cmake --build build/mingw64 -j "$jobs" -- -k 0 || build_rc=1
echo "-- configure and build: mingw32 (built only)"
cmake --preset mingw32 >/dev/null
cmake --build build/mingw32 -j "$jobs" -- -k 0 || build_rc=1

# A Wine prefix of our own inside the build tree, without a display and without the Mono/Gecko install prompts.
export WINEPREFIX="$root/build/mingw64/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

# A Chinese system (ANSI code page 936, GBK), as the program's users have. Wine takes its code page from LC_ALL
# and its file names from the Unix locale, so the zh_CN.UTF-8 locale is compiled into the build tree when the
# machine lacks it; without the locale sources the tests run under Wine's default code page.
locale_dir="$root/build/mingw64/locale"
if [ ! -d "$locale_dir/zh_CN.UTF-8" ] && [ -f /usr/share/i18n/locales/zh_CN ] && command -v localedef >/dev/null; then
    mkdir -p "$locale_dir"
    localedef -i zh_CN -f UTF-8 "$locale_dir/zh_CN.UTF-8" >/dev/null 2>&1 || true
fi
if [ -d "$locale_dir/zh_CN.UTF-8" ]; then
    export LOCPATH="$locale_dir"
    # This shell cannot load the locale from LOCPATH and would warn; Wine can.
    export LC_ALL=zh_CN.UTF-8 2>/dev/null
else
    echo "-- no zh_CN locale sources (Debian package locales): running under Wine's default code page"
fi

stop_wineserver() { wineserver -k >/dev/null 2>&1 || true; }
trap stop_wineserver EXIT

if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "-- creating the Wine prefix"
    mkdir -p "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1 </dev/null
fi
# Let the server that wineboot started go, then keep one persistent server for the whole run. Its output goes
# nowhere, and it must be up before the first test starts: a server that a test started itself would inherit
# ctest's output pipe and keep ctest waiting.
wineserver -w >/dev/null 2>&1 </dev/null || true
wineserver -p >/dev/null 2>&1 </dev/null &
server_name="server-$(stat -c '%D' "$WINEPREFIX" | sed 's/^0*//')-$(printf '%x' "$(stat -c '%i' "$WINEPREFIX")")"
for _ in $(seq 150); do
    compgen -G "/tmp/.wine-$(id -u)/$server_name/socket" >/dev/null && break
    compgen -G "/tmp/wine-*/$server_name/socket" >/dev/null && break
    sleep 0.1
done
# Start Wine's own services (services.exe, winedevice.exe) now with no output attached: started by the first test
# they would hold its output pipe open and ctest would wait until the test's timeout.
wine cmd.exe /c exit >/dev/null 2>&1 </dev/null || true

echo "-- tests under Wine"
set +e
# A test program that did not build is left out (Wine waits on a missing program until the test times out); the
# failed build already fails the run.
missing=()
for exe in platform_tests records_tests watch_tests settings_tests; do
    if grep -q "add_test(.*$exe" build/mingw64/tests/CTestTestfile.cmake 2>/dev/null &&
        [ ! -f "build/mingw64/tests/$exe.exe" ]; then
        missing+=("$exe")
        echo "-- not built, not run: $exe"
    fi
done
exclude=()
[ "${#missing[@]}" = 0 ] || exclude=(-E "^($(IFS='|'; echo "${missing[*]}"))\$")
(cd build/mingw64 && ctest --output-on-failure -j "$jobs" "${exclude[@]}") 2>&1 | tee build/mingw64/ctest.log
rc=${PIPESTATUS[0]}
set -e
[ "$build_rc" = 0 ] || echo "-- the Windows build failed"
[ "$rc" = 0 ] && [ "$build_rc" = 0 ]
