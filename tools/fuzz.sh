#!/usr/bin/env bash
# Builds the libFuzzer harnesses (clang, AddressSanitizer + UndefinedBehaviorSanitizer; preset "fuzz") and runs
# each over its seed corpus (tests/fuzz/corpus/<harness>), in UTF-8 and, where code pages matter, in a GBK
# locale (code page 936) made with localedef.
#   tools/fuzz.sh --runs N       a fixed number of runs per harness and locale (the test suite uses this)
#   tools/fuzz.sh --seconds S    a time-boxed run per harness and locale (longer runs; say 300)
# Inputs that libFuzzer finds go to build/fuzz/corpus/, never into the committed seeds; a failing input is
# kept as build/fuzz/crash-* (add it to the seeds as a regression case once mended).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

mode=runs
amount=2000
case "${1:-}" in
    --runs) amount=$2; shift 2 ;;
    --seconds) mode=seconds; amount=$2; shift 2 ;;
esac
harnesses=("$@")
[ "${#harnesses[@]}" -gt 0 ] || harnesses=(open_log ini decode codepage)

cmake --preset fuzz >/dev/null
cmake --build build/fuzz -j "$(nproc)"

# The GBK locale, compiled into the build tree (the system need not have it).
locale_dir="$root/build/fuzz/locale"
if [ ! -d "$locale_dir/zh_CN.GBK" ]; then
    mkdir -p "$locale_dir"
    localedef -i zh_CN -f GBK "$locale_dir/zh_CN.GBK" >/dev/null 2>&1 || true
fi
[ -d "$locale_dir/zh_CN.GBK" ] || { echo "cannot make the zh_CN.GBK locale (Debian package locales)"; exit 1; }

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

failed=0
report=()
for h in "${harnesses[@]}"; do
    locales=(C.UTF-8 zh_CN.GBK)
    [ "$h" != decode ] || locales=(C.UTF-8)
    for loc in "${locales[@]}"; do
        work="build/fuzz/corpus/$h"
        mkdir -p "$work"
        args=(-seed=1 -rss_limit_mb=2048 -artifact_prefix="build/fuzz/crash-$h-$loc-")
        if [ "$mode" = runs ]; then
            args+=(-runs="$amount")
        else
            args+=(-max_total_time="$amount")
        fi
        log="build/fuzz/$h-$loc.log"
        echo "-- $h ($loc): ${mode} $amount"
        set +e
        LOCPATH="$locale_dir" LC_ALL="$loc" "build/fuzz/tests/fuzz/${h}_fuzz" "${args[@]}" "$work" \
            "tests/fuzz/corpus/$h" >"$log" 2>&1
        rc=$?
        set -e
        last=$(grep -E "^#[0-9]+" "$log" | tail -n 1 || true)
        if [ "$rc" = 0 ]; then
            report+=("$h ($loc): ok   $last")
        else
            failed=$((failed + 1))
            report+=("$h ($loc): FAILED (exit $rc), see $log")
            tail -n 30 "$log"
        fi
    done
done
printf '%s\n' "${report[@]}"
[ "$failed" = 0 ]
