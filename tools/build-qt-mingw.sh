#!/usr/bin/env bash
# Builds a static Qt for Windows (x86_64, mingw-w64) from Debian's qt6-base source package, with the host's Qt as
# its tools, into a cache directory outside the checkout. A finished build is reused: the directory's name carries
# the Qt version and a hash of everything that shapes the build (options, patches, toolchain, host Qt version).
# Progress goes to stderr; the last line on stdout is the Qt prefix to give CMake as CMAKE_PREFIX_PATH.
#
# usage: tools/build-qt-mingw.sh            (TARVEX_CACHE: cache root; QT_BUILD_JOBS: parallel jobs)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

note() { echo "build-qt-mingw: $*" >&2; }

host_version=$(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null || true)
if [ -z "$host_version" ]; then
    note "the host Qt (qt6-base-dev) is missing: run tools/deps.sh build qtwin"
    exit 1
fi
qt_version=${host_version%%+*}
qt_version=${qt_version%%-*}

# Only what the program and its tests use: Core, Gui, Widgets, Test; the windows and offscreen platform plugins
# (offscreen needs FreeType); PNG pictures. Without Direct2D, QtGui 6.4 leaves out the DirectWrite font database
# that the windows plugin still refers to when directwrite3 is on: both go, and the plugin uses its GDI one.
options=(
    -static -release -qt-host-path /usr -nomake tests -nomake examples
    -no-opengl -no-dbus -no-icu -no-openssl -no-pkg-config
    -no-feature-sql -no-feature-network -no-feature-xml -no-feature-concurrent -no-feature-printsupport
    -no-feature-vulkan -no-feature-zstd -no-feature-direct2d -no-feature-directwrite3
    -no-feature-textmarkdownreader -no-feature-textmarkdownwriter -no-feature-textodfwriter
    -qt-zlib -qt-pcre -qt-libpng -no-libjpeg -no-feature-gif -qt-harfbuzz -qt-freetype -no-fontconfig
)

key=$({
    echo "$host_version"
    echo "${options[*]}"
    cat "$here"/qt-mingw/*.patch "$here"/qt-mingw/toolchain.cmake
} | sha256sum | cut -c1-12)

cache_root=${TARVEX_CACHE:-/var/cache/qimtarvex}
if ! mkdir -p "$cache_root" 2>/dev/null || [ ! -w "$cache_root" ]; then
    cache_root=${XDG_CACHE_HOME:-$HOME/.cache}/qimtarvex
    mkdir -p "$cache_root"
fi
name="qt-$qt_version-mingw64-$key"
prefix="$cache_root/$name"
stamp="$prefix/.complete"

# One build at a time per cache: a second caller waits and then reuses it.
exec 9>"$cache_root/$name.lock"
flock -n 9 || {
    note "another build of $name is running; waiting for it"
    flock 9
}
if [ -f "$stamp" ]; then
    echo "$prefix"
    exit 0
fi

work="$cache_root/$name.work"
start=$(date +%s)
if [ -f "$work/configured" ]; then
    # An earlier build was cut off after configuring: Ninja goes on where it stopped.
    note "resuming the build in $work"
    src=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name "qt6-base-*" | head -n 1)
    cd "$work/build"
else
    rm -rf "$work" "$prefix"
    mkdir -p "$work"
    note "building Qt $qt_version for x86_64-w64-mingw32 into $prefix (log: $work/build.log)"

    # The source comes through a private apt configuration: its own sources list with deb-src entries for the
    # mirrors the system already uses, its own lists and cache. The system's apt setup is not touched.
    apt_dir="$work/apt"
    mkdir -p "$apt_dir/sources.list.d" "$apt_dir/preferences.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
    {
        for f in /etc/apt/sources.list.d/*.sources; do
            [ -f "$f" ] || continue
            # deb822 stanzas: one deb-src line per mirror and suite.
            awk -v kr=/usr/share/keyrings/debian-archive-keyring.gpg '
                function flush() {
                    if (uris != "" && types ~ /deb/) {
                        n = split(uris, u, " "); m = split(suites, s, " ")
                        for (i = 1; i <= n; i++) for (j = 1; j <= m; j++)
                            printf "deb-src [signed-by=%s] %s %s %s\n", (signed != "" ? signed : kr), u[i], s[j], comps
                    }
                    types = uris = suites = comps = signed = ""
                }
                /^[ \t]*$/ { flush(); next }
                /^#/ { next }
                /^Types:/ { sub(/^Types:[ \t]*/, ""); types = $0 }
                /^URIs:/ { sub(/^URIs:[ \t]*/, ""); uris = $0 }
                /^Suites:/ { sub(/^Suites:[ \t]*/, ""); suites = $0 }
                /^Components:/ { sub(/^Components:[ \t]*/, ""); comps = $0 }
                /^Signed-By:/ { sub(/^Signed-By:[ \t]*/, ""); signed = $0 }
                END { flush() }' "$f"
        done
        if [ -f /etc/apt/sources.list ]; then
            sed -n 's/^[ \t]*deb[ \t]/deb-src /p' /etc/apt/sources.list
        fi
    } | sort -u >"$apt_dir/sources.list"
    apt_opts=(
        -o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
        -o "Dir::Etc::Preferences=$apt_dir/preferences" -o "Dir::Etc::PreferencesParts=$apt_dir/preferences.d"
        -o "Dir::State=$apt_dir" -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
        -o "Dir::State::status=/var/lib/dpkg/status"
    )
    [ "$(id -u)" != 0 ] || apt_opts+=(-o "APT::Sandbox::User=root")
    note "fetching Debian's qt6-base $host_version source"
    apt-get "${apt_opts[@]}" -qq update >"$work/apt.log" 2>&1 || {
        cat "$work/apt.log" >&2
        exit 1
    }
    (cd "$work" && apt-get "${apt_opts[@]}" source "qt6-base=$host_version" >>apt.log 2>&1) || {
        cat "$work/apt.log" >&2
        exit 1
    }
    src=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name "qt6-base-*" | head -n 1)
    [ -n "$src" ] || {
        note "no unpacked source in $work"
        exit 1
    }
    for p in "$here"/qt-mingw/*.patch; do
        patch -d "$src" -p1 --quiet <"$p"
    done

    cp "$here/qt-mingw/toolchain.cmake" "$work/toolchain.cmake"
    mkdir -p "$work/build"
    cd "$work/build"
    note "configuring"
    "$src/configure" -prefix "$prefix" "${options[@]}" -- -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" \
        -DQT_HOST_PATH_CMAKE_DIR="/usr/lib/$(gcc -dumpmachine)/cmake" >"$work/configure.log" 2>&1 || {
        tail -n 40 "$work/configure.log" >&2
        exit 1
    }
    touch "$work/configured"
fi

jobs=${QT_BUILD_JOBS:-$(nproc)}
note "compiling with $jobs jobs"
# Ninja's "[done/total]" lines, condensed to one progress line a minute (or one updated line on a terminal).
NINJA_STATUS="[%f/%t] " cmake --build . --parallel "$jobs" >"$work/build.log" 2>&1 &
builder=$!
last_min=-1
while kill -0 "$builder" 2>/dev/null; do
    sleep 5
    line=$(grep -ao '^\[[0-9]*/[0-9]*\]' "$work/build.log" | tail -n 1 || true)
    [ -n "$line" ] || continue
    done_n=${line#[}
    done_n=${done_n%%/*}
    total_n=${line##*/}
    total_n=${total_n%]}
    min=$((($(date +%s) - start) / 60))
    msg="Qt $qt_version mingw64: $done_n/$total_n ($((done_n * 100 / total_n))%), $min min"
    if [ -t 2 ]; then
        printf '\r%s ' "$msg" >&2
    elif [ "$min" != "$last_min" ]; then
        echo "$msg" >&2
        last_min=$min
    fi
done
[ ! -t 2 ] || echo >&2
if ! wait "$builder"; then
    grep -a -B2 -A20 'FAILED:' "$work/build.log" | head -n 60 >&2 || tail -n 40 "$work/build.log" >&2
    note "the build failed; the whole log is $work/build.log"
    exit 1
fi
cmake --install . >"$work/install.log" 2>&1 || {
    tail -n 40 "$work/install.log" >&2
    exit 1
}
cd /
rm -rf "$work"
echo "$qt_version $host_version $(date -u +%FT%TZ) $((($(date +%s) - start) / 60)) min" >"$stamp"
note "done in $((($(date +%s) - start) / 60)) minutes"
echo "$prefix"
