#!/usr/bin/env bash
# Builds the Debian package of the program: the menu entry and the AppStream metadata are validated, the program
# is built for /usr (Release, no tests) in build/package, and cpack makes the .deb there, its dependencies worked
# out from the binary by dpkg-shlibdeps. Prints the package's path last. Safe to run again.
# usage: tools/package-deb.sh
set -euo pipefail
cd "$(dirname "$0")/.."

tools/deps.sh build package
desktop-file-validate packaging/linux/*.desktop
appstreamcli validate --no-net packaging/linux/*.metainfo.xml >/dev/null

dir=build/package
# -O2 as Debian builds its packages (GCC 12's -O3 raises false -Wrestrict warnings in std::string).
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DCMAKE_INSTALL_PREFIX=/usr -DTARVEX_BUILD_UI=ON -DTARVEX_BUILD_TESTS=OFF -DTARVEX_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" -j "$(nproc)" --target QimTarvex qimtarvex-who
rm -f "$dir"/qimtarvex_*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
deb=$(ls "$dir"/qimtarvex_*.deb)
dpkg-deb --field "$deb" Package Version Architecture Depends Recommends
dpkg-deb --contents "$deb" | awk '{print "  " $6}' | grep -v '/$'
echo "$(pwd)/$deb"
