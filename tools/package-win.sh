#!/usr/bin/env bash
# Builds the Windows program (x86_64, static Qt from tools/build-qt-mingw.sh) and packs it as
# build/QimTarvex-<version>-win64.zip: the single stripped executable, its help file TarvexHelp.chm (compiled
# from docs/help) and a short read-me.
# usage: tools/package-win.sh
set -euo pipefail
cd "$(dirname "$0")/.."

tools/deps.sh qtwin
TARVEX_QT_MINGW=$(tools/build-qt-mingw.sh | tail -n 1)
export TARVEX_QT_MINGW
cmake --preset mingw64-window >/dev/null
jobs=$(nproc)
[ "$jobs" -le 2 ] || jobs=2
cmake --build build/mingw64-window -j "$jobs" --target QimTarvex

version=$(sed -n 's/^project(QimTarvex VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name="QimTarvex-$version-win64"
stage=build/package/$name
rm -rf "$stage" "build/$name.zip"
mkdir -p "$stage"
x86_64-w64-mingw32-strip -o "$stage/QimTarvex.exe" build/mingw64-window/src/QimTarvex.exe
tools/build-help-chm.sh "$stage/TarvexHelp.chm" >/dev/null
sed 's/$/\r/' >"$stage/ReadMe.txt" <<EOF
QimTarvex $version for Windows (x86_64)

QimTarvex watches a directory, and if wanted its whole tree, and lists every change
(new, deleted, modified, renamed) with its time, kind and name.

Running it: put QimTarvex.exe in a folder of its own and start it. Nothing else is
needed: Qt and the C++ runtime are inside the program. It keeps its settings in
Tarvex.ini and its daily logs in the Log folder, both beside the executable when
that folder is writable, otherwise in %APPDATA%\QimTarvex.

Ctrl+Alt+M hides and shows the window. Only one copy runs at a time. The help
button (the blue question mark) opens TarvexHelp.chm: keep it beside QimTarvex.exe.
EOF
(cd build/package && zip -q -9 -X -r "../$name.zip" "$name")
echo "build/$name.zip: $(du -h "build/$name.zip" | cut -f1), QimTarvex.exe $(du -h "$stage/QimTarvex.exe" | cut -f1)"
