#!/usr/bin/env bash
# Builds the Windows platform layer (no Qt) with mingw-w64 and runs its tests
# under Wine, in a fresh Wine prefix in a temporary folder and without a
# display. Works as root on a fresh Debian 12 machine: installs what it needs.
#   bash scripts/test-windows.sh [build-directory]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${1:-build-win}"

packages=(g++-mingw-w64-x86-64 wine wine64 locales cmake ninja-build)
missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing+=("$package")
done
if [ "${#missing[@]}" -gt 0 ]; then
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update
    $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELMORA_WERROR=ON \
    -DZELMORA_PLATFORM_ONLY=ON -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
ninja -C "$BUILD_DIR"

work="$(mktemp -d)"
export WINEPREFIX="$work/prefix" WINEARCH=win64 WINEDEBUG=-all DISPLAY=
# No Mono or Gecko: their installers would ask on a display.
export WINEDLLOVERRIDES="mscoree=;mshtml="
cleanup() {
    timeout 30 wineserver -k >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Wine takes the ANSI and OEM code pages from the locale's name (ru_RU: 1251
# and 866); the locale is made here, so the machine needs none installed.
mkdir -p "$work/locale"
localedef -i ru_RU -f UTF-8 "$work/locale/ru_RU.UTF-8"

# Every Wine step is bounded: a hung prefix must not hold the run for ever.
timeout 300 wineboot -i >/dev/null 2>&1
# The boot leaves programs running for a while that still write the user's
# registry (the shell folders among it): wait until the last one has ended.
timeout 300 wineserver -w
# Then one server, kept for every test program instead of one started for
# each (it ends 30 seconds after the last program), and its services started
# here: started by the first test they would hold that test's output open for
# as long as they run.
wineserver -p30
timeout 300 wine cmd /c exit >/dev/null 2>&1
LOCPATH="$work/locale" timeout 1200 ctest --test-dir "$BUILD_DIR" --output-on-failure
