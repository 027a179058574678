#!/usr/bin/env bash
# Installs every Debian 12 package the build, the tests, the demo and the
# benchmarks need. Safe to run again: apt-get skips what is already there.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends \
  build-essential cmake ninja-build pkg-config git ca-certificates \
  qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-webengine-dev-tools \
  libqt6webenginecore6-bin libqt6svg6 qt6-qpa-plugins libqt6sql6-sqlite libqt6sql6-psql \
  qtkeychain-qt6-dev libsqlite3-dev libcurl4-openssl-dev libsodium-dev libcpp-httplib-dev \
  libgl1-mesa-dri libegl1 libxkbcommon-dev libxkbcommon-x11-0 fonts-dejavu-core fonts-dejavu-extra \
  xvfb xauth dbus-x11 x11-utils \
  cups cups-client cups-bsd printer-driver-cups-pdf poppler-utils \
  minisign desktop-file-utils curl procps libbenchmark-dev libx11-dev \
  clang libclang-rt-14-dev \
  dbus dunst gnome-keyring libsecret-1-0 openbox \
  dpkg-dev fakeroot file lintian appstream librsvg2-bin xdotool \
  g++-mingw-w64-x86-64 wine wine64 locales postgresql-15 openssl iproute2 libfaketime
