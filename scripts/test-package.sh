#!/usr/bin/env bash
# The Debian package, end to end. As root on Debian 12:
#   1. a Release build with Debian's hardening flags, packed by CPack into
#      zelmora_<version>_amd64.deb; lintian, desktop-file-validate and
#      appstreamcli check it;
#   2. apt-get installs it; an ordinary user made for the test runs
#      `zelmora --version` and `zelmora --help`, then the program under Xvfb
#      against the service double, searches a sample item, and the history and
#      the report are found in that user's own folders, nothing beside the
#      executable, and the desktop shortcut starts the command on PATH; root,
#      who may write beside the executable, searches once too and its history
#      lands in its own home all the same;
#   3. apt-get purges it, and none of the paths it installed is left.
# Leaves the machine as it found it: the package removed, the user deleted.
set -euo pipefail
cd "$(dirname "$0")/.."

NUMBER=14572356012345 # the double's domestic sample item
PASSWORD=Dm7k2Qx9     # the double's demo account

# The part that runs as the test user inside Xvfb: start the program, type the
# number into the number box and press Enter, wait for the report.
if [ "${1:-}" = "--session" ]; then
    log="$HOME/zelmora.log"
    zelmora >"$log" 2>&1 &
    pid=$!
    trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true' EXIT
    window="$(timeout 60 xdotool search --sync --onlyvisible --name '^ZELMORA' | head -n 1)"
    # The number box lies at 27,21 and is 122 x 21 pixels.
    xdotool windowfocus --sync "$window"
    xdotool mousemove --window "$window" 88 31 click 1
    xdotool type --delay 40 "$NUMBER"
    xdotool key Return
    for _ in $(seq 1 120); do
        [ -s "$HOME/.cache/Zelmora/temp.html" ] && break
        sleep 0.5
    done
    sleep 1
    cat "$log"
    exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
    echo "run as root: the test installs and removes a package and adds a user" >&2
    exit 1
fi

BUILD_DIR="${PACKAGE_BUILD_DIR:-build-package}"
TEST_USER="${PACKAGE_TEST_USER:-zelmora-test}"

export DEBIAN_FRONTEND=noninteractive
# Another apt run on the machine holds the lock for a while: wait for it.
APT=(apt-get -o DPkg::Lock::Timeout=300)
"${APT[@]}" update >/dev/null
"${APT[@]}" install -y --no-install-recommends \
    dpkg-dev fakeroot file lintian appstream desktop-file-utils librsvg2-bin \
    xvfb xauth xdotool >/dev/null

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

sim_pid=""
user_made=0
home=""
root_home=""
cleanup() {
    local status=$?
    if [ "$status" -ne 0 ]; then
        for log in "$home/zelmora.log" "$root_home/zelmora.log"; do
            [ -n "${log%/zelmora.log}" ] && [ -f "$log" ] && { echo "--- $log" >&2; cat "$log" >&2; }
        done
    fi
    [ -n "$sim_pid" ] && { kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; }
    if dpkg-query -W -f='${Status}' zelmora 2>/dev/null | grep -q installed; then
        "${APT[@]}" purge -y zelmora >/dev/null || true
    fi
    if [ "$user_made" -eq 1 ]; then
        userdel --remove "$TEST_USER" 2>/dev/null || true
    fi
    [ -n "$root_home" ] && rm -rf "$root_home"
    return "$status"
}
trap cleanup EXIT

echo "--- build"
# Debian's hardening flags, given on every configure: CXXFLAGS and LDFLAGS
# from the environment would be read only at the directory's first one.
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ldflags="$(dpkg-buildflags --get LDFLAGS)"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELMORA_PACKAGE=ON \
    -DZELMORA_GUI_TESTS=OFF -DCMAKE_CXX_FLAGS="$cxxflags" \
    -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" \
    -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" >/dev/null
ninja -C "$BUILD_DIR" zelmora zelmora_package_files zelmora_portable_archive service-sim
rm -f "$BUILD_DIR"/zelmora_*.deb
(cd "$BUILD_DIR" && cpack -G DEB)
version="$(sed -n 's/^ZELMORA_VERSION:STRING=//p' "$BUILD_DIR/CMakeCache.txt")"
deb="$BUILD_DIR/zelmora_${version}_amd64.deb"
[ -f "$deb" ] || fail "no $deb"
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"
# The keyring library QtKeychain opens at run time and Qt SQL's SQLite
# driver, which dpkg-shlibdeps cannot see.
depends="$(dpkg-deb -f "$deb" Depends | tr ',' '\n')"
grep -qE '^ *libsecret-1-0( |$)' <<<"$depends" || fail "libsecret-1-0 not in Depends"
grep -qE '^ *libqt6sql6-sqlite( |$)' <<<"$depends" || fail "libqt6sql6-sqlite not in Depends"
contents="$(dpkg-deb --contents "$deb" | awk '{print $6}')"
grep -qx "\./usr/lib/zelmora/zelmora-report-${version}\.so" <<<"$contents" ||
    fail "no program module in $deb"
for unit in zelmora-refresh.service zelmora-refresh.timer; do
    grep -qx "\./usr/lib/systemd/user/$unit" <<<"$contents" || fail "no $unit in $deb"
done

archive="$BUILD_DIR/zelmora-${version}-linux-x86_64.tar.gz"
tar tzvf "$archive"
# Listed first: "grep -q" ends at the first match, and tar, still writing,
# would fail the pipe.
archived="$(tar tzf "$archive")"
grep -qx "zelmora-${version}-linux-x86_64/zelmora" <<<"$archived" || fail "no program in $archive"
grep -qx "zelmora-${version}-linux-x86_64/zelmora-report-${version}.so" <<<"$archived" ||
    fail "no program module in $archive"
if grep -q 'zelmora.installed' <<<"$archived"; then fail "marker in $archive"; fi

echo "--- lintian"
# Errors fail the test; warnings and notes are shown.
lintian --fail-on error --info "$deb"

echo "--- install"
(cd "$BUILD_DIR" && "${APT[@]}" install -y "./zelmora_${version}_amd64.deb")
[ "$(readlink -f /usr/bin/zelmora)" = /usr/lib/zelmora/zelmora ] || fail "/usr/bin/zelmora"
desktop-file-validate /usr/share/applications/zelmora.desktop
appstreamcli validate --no-net /usr/share/metainfo/org.zelmora.zelmora.metainfo.xml
for size in 48 256; do
    file "/usr/share/icons/hicolor/${size}x${size}/apps/zelmora.png" |
        grep -q "PNG image data, $size x $size" || fail "icon of $size px"
done
man -l /usr/share/man/man1/zelmora.1.gz >/dev/null || fail "manual page"
manual="$(zcat /usr/share/man/man1/zelmora.1.gz)"
grep -q 'zelmora watch refresh' <<<"$manual" || fail "watch verbs in the manual page"
# The refresh timer is installed and runs the command on PATH, and nothing
# turns it on for the user.
grep -qx 'ExecStart=/usr/bin/zelmora watch refresh --due' /usr/lib/systemd/user/zelmora-refresh.service ||
    fail "ExecStart of zelmora-refresh.service"
grep -qx 'WantedBy=timers.target' /usr/lib/systemd/user/zelmora-refresh.timer ||
    fail "Install section of zelmora-refresh.timer"
if [ -e /etc/systemd/user/timers.target.wants/zelmora-refresh.timer ]; then
    fail "zelmora-refresh.timer enabled by the package"
fi
packaged="$(dpkg -L zelmora | sort)"

# A fresh user, so nothing of an earlier run is found in its folders.
if id "$TEST_USER" >/dev/null 2>&1; then
    userdel --remove "$TEST_USER" 2>/dev/null || true
fi
useradd --create-home --shell /bin/bash "$TEST_USER"
user_made=1
home="$(getent passwd "$TEST_USER" | cut -d: -f6)"
as_user() {
    runuser -u "$TEST_USER" -- env -i HOME="$home" USER="$TEST_USER" LOGNAME="$TEST_USER" \
        PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 "$@"
}

echo "--- as $TEST_USER"
[ "$(as_user zelmora --version | head -n 1)" = "$version" ] || fail "zelmora --version"
grep -q '^Usage: zelmora \[options\]' <<<"$(as_user zelmora --help)" || fail "zelmora --help"
grep -q 'zelmora watch refresh' <<<"$(as_user zelmora --help)" || fail "watch verbs in zelmora --help"
# The watch verbs with no display: the list lands in the user's data folder.
as_user zelmora watch add RA123456785CN "Посылка из Китая" || fail "zelmora watch add"
[ "$(as_user zelmora watch list | cut -f 1,2)" = "$(printf 'RA123456785CN\tПосылка из Китая')" ] ||
    fail "zelmora watch list"
[ -s "$home/.local/share/Zelmora/watchlist.sqlite" ] || fail "no watch list in $TEST_USER's folders"
# The portable folder as the user unpacks it.
tar xzf "$archive" -C "$home"
chown -R "$TEST_USER": "$home/zelmora-${version}-linux-x86_64"
[ "$(as_user "$home/zelmora-${version}-linux-x86_64/zelmora" --version | head -n 1)" = "$version" ] ||
    fail "portable zelmora --version"

sim_output="$(mktemp)"
"$BUILD_DIR/tools/service-sim/service-sim" --port 0 >"$sim_output" &
sim_pid=$!
host=""
for _ in $(seq 1 100); do
    host="$(sed -n 's|^Listening on http://||p' "$sim_output")"
    [ -n "$host" ] && break
    sleep 0.1
done
rm -f "$sim_output"
[ -n "$host" ] || fail "the service double did not start"

# The checkout may lie where the user cannot read: the session gets a copy.
install -o "$TEST_USER" -m 755 "$0" "$home/package-session.sh"
# The host comes from the user's own settings file; the password, which no
# file holds, from the environment.
as_user mkdir -p "$home/.config/Zelmora" "$home/Desktop"
printf '[service]\nhost=%s\nlogin=post\n' "$host" |
    as_user tee "$home/.config/Zelmora/zelmora.ini" >/dev/null
# A container may refuse the namespaces of Chromium's sandbox.
as_user ZELMORA_SERVICE_PASSWORD="$PASSWORD" QTWEBENGINE_DISABLE_SANDBOX=1 \
    QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --disable-dev-shm-usage" \
    xvfb-run -a -s "-screen 0 1280x1024x24" bash "$home/package-session.sh" --session

history="$home/.local/share/Zelmora/barcod.lst"
report="$home/.cache/Zelmora/temp.html"
[ "$(cat "$history")" = "$(printf '%s\r' "$NUMBER")" ] || fail "history $history"
grep -q "$NUMBER" "$report" || fail "report $report"
grep -q 'charset=windows-1251' "$report" || fail "report $report"
[ "$(stat -c %U "$history")" = "$TEST_USER" ] || fail "owner of $history"
[ "$(dpkg -L zelmora | sort)" = "$packaged" ] || fail "files of the package changed"
[ "$(find /usr/lib/zelmora -mindepth 1 | sort)" = "$(grep '^/usr/lib/zelmora/' <<<"$packaged")" ] ||
    fail "written beside the executable"
shortcut="$home/Desktop/Zelmora.desktop"
grep -qx 'Exec=zelmora' "$shortcut" || fail "Exec of $shortcut"
if grep -q '^Path=' "$shortcut"; then fail "Path in $shortcut"; fi
echo "history, report and shortcut in $TEST_USER's folders"

echo "--- as root"
# Root may write beside the executable: the package's marker keeps it in the
# installed mode, so its history goes to its own home too.
root_home="$(mktemp -d)"
mkdir -p "$root_home/.config/Zelmora"
printf '[service]\nhost=%s\nlogin=post\n' "$host" >"$root_home/.config/Zelmora/zelmora.ini"
env -i HOME="$root_home" USER=root LOGNAME=root PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin \
    LANG=C.UTF-8 ZELMORA_SERVICE_PASSWORD="$PASSWORD" QTWEBENGINE_DISABLE_SANDBOX=1 \
    QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --disable-dev-shm-usage" \
    xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" --session
[ "$(cat "$root_home/.local/share/Zelmora/barcod.lst")" = "$(printf '%s\r' "$NUMBER")" ] ||
    fail "root's history"
grep -q "$NUMBER" "$root_home/.cache/Zelmora/temp.html" || fail "root's report"
[ "$(find /usr/lib/zelmora -mindepth 1 | sort)" = "$(grep '^/usr/lib/zelmora/' <<<"$packaged")" ] ||
    fail "root wrote beside the executable"
echo "root's history and report in its own home"

echo "--- purge"
"${APT[@]}" purge -y zelmora
# Only what the package had installed is looked at: its files, and its own
# folders; shared folders such as /usr/share/applications stay.
left=""
while IFS= read -r path; do
    if [ -f "$path" ] || [ -L "$path" ]; then
        left+="$path"$'\n'
    elif [ -d "$path" ] && [[ "$(basename "$path")" == *zelmora* ]]; then
        left+="$path"$'\n'
    fi
done <<<"$packaged"
[ -z "$left" ] || fail "left after purge: $left"
echo "package test passed"
