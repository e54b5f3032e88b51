#!/usr/bin/env bash
# Installs the Debian packages that a group needs, only those still missing (apt-get update first).
# usage: tools/deps.sh build|test|run|windows|qtwin|fuzz|package|install-test ...
set -euo pipefail

pkgs_build="build-essential cmake ninja-build pkg-config qt6-base-dev qt6-svg-dev libqt6svg6 libxcb-keysyms1-dev
 libxkbcommon-dev libgl-dev qt6-translations-l10n qt6-l10n-tools librsvg2-bin"
pkgs_test="libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth xdotool x11-utils imagemagick fonts-wqy-microhei
 trayer inotify-tools bindfs rsyslog"
pkgs_run="xvfb xauth imagemagick fonts-wqy-microhei"
pkgs_fuzz="clang libclang-rt-14-dev llvm locales"
pkgs_package="dpkg-dev file desktop-file-utils appstream"
pkgs_install_test="xvfb xauth xdotool"
pkgs_windows="g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix googletest wine wine64 locales"
# The window for Windows: Qt built from Debian's qt6-base source (tools/build-qt-mingw.sh) and run under Wine on
# a virtual display, with a CJK font for the Wine prefix.
pkgs_qtwin="dpkg-dev xz-utils patch g++-mingw-w64-x86-64-posix cmake ninja-build qt6-base-dev qt6-translations-l10n
 librsvg2-bin wine wine64 xvfb xauth xdotool imagemagick fonts-wqy-microhei fonts-liberation2 fonts-dejavu-core fonts-wine zip unzip
 fp-utils-3.2.2"

want=""
for group in "$@"; do
    var="pkgs_${group//-/_}"
    want="$want ${!var}"
done

missing=""
for p in $want; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    case "$status" in
        *"install ok installed"*) ;;
        *) missing="$missing $p" ;;
    esac
done
[ -z "$missing" ] && exit 0

sudo=""
[ "$(id -u)" = 0 ] || sudo="sudo"
echo "Installing missing Debian packages:$missing"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
# shellcheck disable=SC2086
$sudo apt-get install -y -qq --no-install-recommends $missing >/dev/null
