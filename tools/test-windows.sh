#!/usr/bin/env bash
# Windows builds with mingw-w64, tests under Wine with the Chinese code page 936.
#   tools/test-windows.sh core    the portable core for x86_64 (tested) and i686 (built only: 32-bit Wine cannot
#                                 run on these machines); output in build/mingw64/ctest.log
#   tools/test-windows.sh window  the window for x86_64 with a static Qt (tools/build-qt-mingw.sh, cached): every
#                                 window test, and a real run of QimTarvex.exe on a virtual display; output in
#                                 build/mingw64-window/ctest.log
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
mode=${1:-core}

jobs=$(nproc)
[ "$jobs" -le 2 ] || jobs=2

# A target that fails to build does not stop the others: its tests then show as failed in the ctest run.
build_rc=0
case "$mode" in
    core)
        dir=build/mingw64
        echo "-- configure and build: mingw64"
        cmake --preset mingw64 >/dev/null
        cmake --build build/mingw64 -j "$jobs" -- -k 0 || build_rc=1
        # The 32-bit core is compiled, never run (32-bit Wine cannot run here): its libraries alone, not the
        # tests and GoogleTest, which were nearly half of that build.
        echo "-- configure and build: mingw32 (the core's libraries, built only)"
        cmake --preset mingw32 >/dev/null
        cmake --build build/mingw32 -j "$jobs" --target tarvex_platform tarvex_records tarvex_watch tarvex_who tarvex_settings tarvex_monitor \
            -- -k 0 || build_rc=1
        programs=(platform_tests records_tests watch_tests who_tests settings_tests monitor_tests)
        ctest_args=()
        ;;
    window)
        dir=build/mingw64-window
        qt_start=$(date +%s)
        TARVEX_QT_MINGW=$(tools/build-qt-mingw.sh | tail -n 1)
        export TARVEX_QT_MINGW
        echo "-- Qt for mingw-w64: $TARVEX_QT_MINGW ($(($(date +%s) - qt_start)) s)"
        echo "-- configure and build: mingw64-window"
        cmake --preset mingw64-window >/dev/null
        # The program and the window's test programs (the tests labelled "window" that are not scripts); the
        # core's own tests run in the core stage.
        mapfile -t window_tests < <(cd "$dir" && ctest -N -L window | sed -n 's/^ *Test *#[0-9]*: //p' | grep -v '^program_')
        cmake --build "$dir" -j "$jobs" --target QimTarvex "${window_tests[@]}" -- -k 0 || build_rc=1
        programs=("${window_tests[@]}")
        ctest_args=(-L window)
        ;;
    *)
        echo "usage: tools/test-windows.sh [core|window]" >&2
        exit 2
        ;;
esac

# A Wine prefix of our own inside the build tree, without the Mono/Gecko install prompts.
export WINEPREFIX="$root/$dir/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset WAYLAND_DISPLAY

stop_all() {
    wineserver -k >/dev/null 2>&1 || true
    [ -z "${xvfb:-}" ] || kill "$xvfb" 2>/dev/null || true
}
trap stop_all EXIT
if [ "$mode" = window ]; then
    # One virtual display for the whole run, there before Wine's own processes start (they keep the display they
    # were started with). The window tests themselves draw offscreen.
    display=:$((100 + $$ % 400))
    Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    export DISPLAY=$display
    for _ in $(seq 50); do
        xdpyinfo -display "$display" >/dev/null 2>&1 && break
        sleep 0.1
    done
else
    unset DISPLAY
fi

# A Chinese system (ANSI code page 936, GBK), as the program's users have. Wine takes its code page from LC_ALL
# and its file names from the Unix locale, so the zh_CN.UTF-8 locale is compiled into the build tree when the
# machine lacks it; without the locale sources the tests run under Wine's default code page.
locale_dir="$root/$dir/locale"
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

# The window's Chinese text needs a CJK sans-serif face: Debian's WenQuanYi Micro Hei, registered in the prefix
# and standing in for the faces Chinese Windows uses for dialogs and the GUI.
register_cjk_font() {
    local ttc=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc face="WenQuanYi Micro Hei" reg="$WINEPREFIX/cjk-font.reg"
    [ -f "$ttc" ] || { echo "-- no $ttc (Debian package fonts-wqy-microhei): Chinese text may show as boxes"; return; }
    cp "$ttc" "$WINEPREFIX/drive_c/windows/Fonts/"
    {
        printf 'REGEDIT4\r\n\r\n'
        printf '[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts]\r\n'
        printf '"%s (TrueType)"="wqy-microhei.ttc"\r\n\r\n' "$face"
        printf '[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes]\r\n'
        for f in "SimSun" "NSimSun" "SimHei" "Microsoft YaHei" "MS Shell Dlg" "MS Shell Dlg 2" "Tahoma"; do
            printf '"%s"="%s"\r\n' "$f" "$face"
        done
        # The window's Latin faces, missing from Wine: metric-compatible stand-ins, so that texts take the width
        # they take on Windows.
        printf '\r\n[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\r\n'
        printf '"Arial"="Liberation Sans"\r\n"MS Sans Serif"="Liberation Sans"\r\n"Verdana"="DejaVu Sans"\r\n'
        # No window manager on the virtual display: Wine draws the title bars of dialogs itself, as Windows does.
        printf '\r\n[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\r\n"Managed"="N"\r\n'
    } >"$reg"
    wine regedit /S "$reg" >/dev/null 2>&1 </dev/null
    wineserver -w >/dev/null 2>&1 </dev/null || true
}

if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "-- creating the Wine prefix"
    mkdir -p "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1 </dev/null
    if [ "$mode" = window ]; then
        wineserver -w >/dev/null 2>&1 </dev/null || true
        register_cjk_font
    fi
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
# Start Wine's own services (services.exe, winedevice.exe, explorer.exe) now with no output attached: started by
# the first test they would hold its output pipe open and ctest would wait until the test's timeout.
wine cmd.exe /c exit >/dev/null 2>&1 </dev/null || true

echo "-- tests under Wine"
set +e
# A test program that did not build is left out (Wine waits on a missing program until the test times out); the
# failed build already fails the run.
missing=()
for exe in "${programs[@]}"; do
    if grep -rqs "add_test(.*$exe" --include=CTestTestfile.cmake "$dir/tests" &&
        [ -z "$(find "$dir/tests" -name "$exe.exe" -print -quit)" ]; then
        missing+=("$exe")
        echo "-- not built, not run: $exe"
    fi
done
exclude=()
[ "${#missing[@]}" = 0 ] || exclude=(-E "^($(IFS='|'; echo "${missing[*]}"))\$")
(cd "$dir" && ctest --output-on-failure -j "$jobs" "${ctest_args[@]}" "${exclude[@]}") 2>&1 | tee "$dir/ctest.log"
rc=${PIPESTATUS[0]}
if [ "$mode" = window ]; then
    # What ships is the zip: its stripped executable must start and answer.
    echo "-- the zip"
    zip_rc=1
    if zip_line=$(tools/package-win.sh | tail -n 1); then
        zip_file=${zip_line%%:*}
        rm -rf "$dir/zip-check"
        unzip -q "$zip_file" -d "$dir/zip-check"
        answer=$(wine "$dir"/zip-check/*/QimTarvex.exe --version </dev/null 2>/dev/null | tr -d '\r')
        if [ -f "$dir"/zip-check/*/ReadMe.txt ] && [ -s "$dir"/zip-check/*/TarvexHelp.chm ] &&
            [[ "$answer" == "QimTarvex "* ]]; then
            zip_rc=0
            echo "-- $zip_line: its QimTarvex.exe answers \"$answer\""
        fi
    fi
    [ "$zip_rc" = 0 ] || echo "-- the zip failed: no zip, or its executable does not answer"
    [ "$zip_rc" = 0 ] || rc=1
fi
set -e
[ "$build_rc" = 0 ] || echo "-- the Windows build failed"
[ "$rc" = 0 ] && [ "$build_rc" = 0 ]
