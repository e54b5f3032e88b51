#!/usr/bin/env bash
# The install test of the Debian package, for a fresh Debian 12 system (it installs and removes packages and
# adds a user, so run it through ../shared/tools/fresh-check, which gives it a throwaway system):
#   ../shared/tools/fresh-check bash tools/test-deb.sh
# Builds the .deb (tools/package-deb.sh), purges again the build packages that this run installed so that only
# the package's own dependencies bring its libraries, installs the .deb with apt, then, as an unprivileged user
# on a virtual display (Xvfb), starts the installed program, has it watch a folder, makes a file there and finds
# its row in that user's ~/.local/share/QimTarvex/Log/<date>.log. Last it removes the package and checks that
# nothing of it is left.
# usage: tools/test-deb.sh      (as root; refuses to run outside CI unless TARVEX_TEST_DEB_HERE=1)
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${CI:-}" != true ] && [ "${TARVEX_TEST_DEB_HERE:-0}" != 1 ]; then
    echo "test-deb.sh installs packages and adds a user: run it as  ../shared/tools/fresh-check bash tools/test-deb.sh"
    exit 2
fi
[ "$(id -u)" = 0 ] || { echo "test-deb.sh needs root"; exit 2; }
export DEBIAN_FRONTEND=noninteractive
step() { echo "== $*"; }
fail() { echo "FAIL: $*"; exit 1; }

installed_packages() { dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' | awk '$1 == "ii" {print $2}' | sort; }

step "build the package"
before=$(installed_packages)
tools/package-deb.sh | tee /tmp/package-deb.out
deb=$(tail -n 1 /tmp/package-deb.out)
[ -f "$deb" ] || fail "no package built"
cp "$deb" /tmp/
deb=/tmp/$(basename "$deb")

step "remove the build packages this run installed"
added=$(comm -13 <(echo "$before") <(installed_packages))
if [ -n "$added" ]; then
    # shellcheck disable=SC2086
    apt-get purge -y -qq $added >/dev/null
    apt-get autoremove --purge -y -qq >/dev/null
fi
if dpkg-query -W -f='${db:Status-Abbrev}' libqt6core6 2>/dev/null | grep -q '^ii'; then
    echo "   (Qt's libraries were here before this run: the package's dependencies are not proven alone)"
fi

step "install $(basename "$deb")"
apt-get install -y -qq --no-install-recommends "$deb" >/dev/null
for f in /usr/bin/QimTarvex /usr/share/applications/io.github.qimtarvex.QimTarvex.desktop \
    /usr/share/icons/hicolor/scalable/apps/io.github.qimtarvex.QimTarvex.svg \
    /usr/share/metainfo/io.github.qimtarvex.QimTarvex.metainfo.xml /usr/lib/systemd/system/qimtarvex@.service \
    /usr/libexec/qimtarvex/qimtarvex-who /usr/share/polkit-1/actions/io.github.qimtarvex.QimTarvex.who.policy; do
    [ -f "$f" ] || fail "not installed: $f"
done
# The helper is started through pkexec: never setuid, never file capabilities.
[ ! -u /usr/libexec/qimtarvex/qimtarvex-who ] || fail "the helper is setuid"
if command -v getcap >/dev/null && [ -n "$(getcap /usr/libexec/qimtarvex/qimtarvex-who)" ]; then
    fail "the helper has file capabilities"
fi
getent passwd qimtarvex >/dev/null || fail "the service's user qimtarvex was not made"
if ldd /usr/bin/QimTarvex | grep -q "not found"; then
    ldd /usr/bin/QimTarvex
    fail "a library of the program is missing"
fi
version=$(/usr/bin/QimTarvex --version)
echo "   $version"
[[ "$version" == "QimTarvex "* ]] || fail "--version answered: $version"

step "run it as an unprivileged user on a virtual display"
tools/deps.sh install-test
user=tarvextest
id "$user" >/dev/null 2>&1 || useradd -m -s /bin/bash "$user"
home=$(getent passwd "$user" | cut -d: -f6)
mkdir -m 1777 -p /tmp/.X11-unix
cat >/tmp/tarvex-user-run.sh <<'SCRIPT'
set -euo pipefail
export LANG=C.UTF-8 TARVEX_DIALOGS=stderr
start_program() {  # runs the program on its own virtual display, then the given command, then ends it
    xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
        QimTarvex 2>>"$HOME/program.err" &
        pid=$!
        win=$(timeout 20 xdotool search --sync --onlyvisible --name "^QimTarvex [0-9]" | head -n 1)
        sleep 1
        eval "$1"
        kill -TERM $pid
        wait $pid || true
    ' _ "$1"
}
# First start: nothing of the program's own exists yet; its settings folder is made.
start_program true
[ -d "$HOME/.config/QimTarvex" ] || { echo "the settings folder was not made"; exit 1; }
# Second start: remembering on, this folder watched; Start pressed, a file made.
mkdir -p "$HOME/watched"
printf '[Tarvex]\r\nDir=%s\r\n[Set]\r\nremeberset=1\r\n' "$HOME/watched" >"$HOME/.config/QimTarvex/Tarvex.ini"
# bStart sits at 416,173 (75 x 21) in the top panel, below the 4-pixel border and the 26-pixel title bar.
start_program '
    xdotool mousemove --window "$win" $((4 + 416 + 37)) $((4 + 26 + 173 + 10)) click 1
    sleep 1
    echo hello >"$HOME/watched/made-by-the-install-test.txt"
    sleep 2'
SCRIPT
chmod 644 /tmp/tarvex-user-run.sh
day_before=$(date +%Y%m%d)
runuser -l "$user" -c "bash /tmp/tarvex-user-run.sh" || fail "the run as $user failed"
day_after=$(date +%Y%m%d)

step "find the row in the user's daily log"
log=""
for day in "$day_before" "$day_after"; do
    [ -f "$home/.local/share/QimTarvex/Log/$day.log" ] && log="$home/.local/share/QimTarvex/Log/$day.log"
done
if [ -z "$log" ]; then
    ls -laR "$home/.local" "$home/.config" 2>/dev/null || true
    cat "$home/program.err" 2>/dev/null || true
    fail "no daily log in $home/.local/share/QimTarvex/Log"
fi
cat "$log"
grep -qF '?文件?新建?made-by-the-install-test.txt' "$log" || fail "the row is not in $log"
[ "$(stat -c %U "$log")" = "$user" ] || fail "the daily log does not belong to $user"
[ ! -e /usr/bin/Log ] && [ ! -e /usr/bin/Tarvex.ini ] || fail "the program wrote into /usr/bin"

step "the service's command, as its unit runs it, as the user qimtarvex"
mkdir -p /srv/tarvexdrop /var/log/qimtarvex/srv/tarvexdrop
chown qimtarvex: /var/log/qimtarvex/srv/tarvexdrop
exec_start=$(sed -n 's/^ExecStart=//p' /usr/lib/systemd/system/qimtarvex@.service |
    sed 's|/%I|/srv/tarvexdrop|g')
setpriv --reuid=qimtarvex --regid=qimtarvex --init-groups -- $exec_start >/tmp/service.out 2>&1 &
service=$!
for _ in $(seq 100); do grep -q "the tree is read" /tmp/service.out && break; sleep 0.1; done
echo made >/srv/tarvexdrop/by-the-service-test.txt
service_log=""
for _ in $(seq 100); do
    service_log=$(ls /var/log/qimtarvex/srv/tarvexdrop/Log/*.log 2>/dev/null | head -n 1)
    [ -n "$service_log" ] && grep -qF 'by-the-service-test.txt' "$service_log" && break
    sleep 0.1
done
kill -TERM $service
wait $service || fail "the service did not end cleanly on SIGTERM"
[ -n "$service_log" ] && grep -qF '?文件?新建?by-the-service-test.txt' "$service_log" || fail "no row in the service's log"
rm -rf /srv/tarvexdrop /var/log/qimtarvex

step "remove the package"
apt-get purge -y -qq qimtarvex >/dev/null
if dpkg-query -W -f='${db:Status-Abbrev}' qimtarvex 2>/dev/null | grep -q '^[^u]'; then
    fail "the package is still known to dpkg"
fi
for f in /usr/bin/QimTarvex /usr/share/applications/io.github.qimtarvex.QimTarvex.desktop \
    /usr/share/icons/hicolor/scalable/apps/io.github.qimtarvex.QimTarvex.svg \
    /usr/share/metainfo/io.github.qimtarvex.QimTarvex.metainfo.xml /usr/lib/systemd/system/qimtarvex@.service; do
    [ ! -e "$f" ] || fail "left behind: $f"
done
userdel -r "$user" 2>/dev/null || true
echo "ok: installed, ran as $user and logged the change in $(basename "$log"), removed"
