#!/usr/bin/env bash
# Builds and runs every test: the Linux build (core and window), the core again under AddressSanitizer and
# UndefinedBehaviorSanitizer, the Windows core and window cross-built with mingw-w64 and run under Wine, and the
# fuzz harnesses.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

tools/deps.sh build test windows

jobs=$(nproc)
summary=()
total_pass=0
total_fail=0

run_ctest() {  # name, build dir, extra ctest args...
    local name=$1 dir=$2
    shift 2
    local log="$dir/ctest.log"
    set +e
    (cd "$dir" && ctest --output-on-failure -j "$jobs" "$@") 2>&1 | tee "$log"
    local rc=${PIPESTATUS[0]}
    set -e
    local line pass fail
    line=$(grep -E "tests passed, [0-9]+ tests failed out of [0-9]+" "$log" | tail -n 1 || true)
    if [ -n "$line" ]; then
        fail=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
        local all
        all=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")
        pass=$((all - fail))
    else
        pass=0
        fail=1
    fi
    [ "$rc" = 0 ] || [ "$fail" -gt 0 ] || fail=1
    total_pass=$((total_pass + pass))
    total_fail=$((total_fail + fail))
    summary+=("$name: $pass passed, $fail failed")
}

echo "== Linux build"
cmake --preset default >/dev/null
cmake --build build/default -j "$jobs"
run_ctest "linux" build/default

echo "== Core under AddressSanitizer + UndefinedBehaviorSanitizer"
cmake --preset asan >/dev/null
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_ctest "sanitizers" build/asan

# The Windows stages: the core, then the window with a Qt for mingw-w64 (built once into a cache outside the
# checkout, see tools/build-qt-mingw.sh), both under Wine.
windows_stage() {  # name, mode, build dir
    local name=$1 mode=$2 dir=$3 rc line f a start
    start=$(date +%s)
    set +e
    tools/test-windows.sh "$mode"
    rc=$?
    set -e
    if [ -f "$dir/ctest.log" ]; then
        line=$(grep -E "tests passed, [0-9]+ tests failed out of [0-9]+" "$dir/ctest.log" | tail -n 1 || true)
        if [ -n "$line" ]; then
            f=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
            a=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")
            total_pass=$((total_pass + a - f))
            total_fail=$((total_fail + f))
            summary+=("$name: $((a - f)) passed, $f failed ($(($(date +%s) - start)) s)")
        fi
    fi
    if [ "$rc" != 0 ]; then
        total_fail=$((total_fail + 1))
        summary+=("$name: the build or its run failed (exit $rc)")
    fi
}
if [ -x tools/test-windows.sh ]; then
    echo "== Windows core (mingw-w64, under Wine)"
    rm -f build/mingw64/ctest.log
    windows_stage "windows core" core build/mingw64
    # The window's stage builds Qt for mingw-w64 on its first run (tools/build-qt-mingw.sh, about 20 minutes on
    # two idle cores, then cached); TARVEX_WINDOWS_WINDOW=0 leaves it out.
    if [ "${TARVEX_WINDOWS_WINDOW:-1}" = 1 ]; then
        echo "== Windows window (Qt for mingw-w64, under Wine on a virtual display)"
        rm -f build/mingw64-window/ctest.log
        tools/deps.sh qtwin
        windows_stage "windows window" window build/mingw64-window
    else
        summary+=("windows window: not run (TARVEX_WINDOWS_WINDOW=0)")
    fi
fi

# Fuzzing: each libFuzzer harness over its seed corpus for a fixed number of runs (bounded time, the same
# work on any machine); tools/fuzz.sh --seconds N runs them for longer.
echo "== Fuzz harnesses (libFuzzer, AddressSanitizer + UndefinedBehaviorSanitizer)"
tools/deps.sh fuzz
set +e
tools/fuzz.sh --runs 2000 2>&1 | tee build/fuzz-summary.log
rc=${PIPESTATUS[0]}
set -e
fuzz_ok=$(grep -c ": ok " build/fuzz-summary.log || true)
fuzz_failed=$(grep -c ": FAILED" build/fuzz-summary.log || true)
[ "$rc" = 0 ] || [ "$fuzz_failed" -gt 0 ] || fuzz_failed=1
total_pass=$((total_pass + fuzz_ok))
total_fail=$((total_fail + fuzz_failed))
summary+=("fuzz: $fuzz_ok passed, $fuzz_failed failed")

echo
printf '%s\n' "${summary[@]}"
echo "$total_pass passed, $total_fail failed"
[ "$total_fail" = 0 ]
