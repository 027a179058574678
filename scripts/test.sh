#!/usr/bin/env bash
# Builds everything and runs the whole test suite. Works on a fresh Debian 12
# machine as root: installs what it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/stage.sh

stage "install packages" bash scripts/install-deps.sh
stage "configure" cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELMORA_WERROR=ON
stage "build" ninja -C build
stage "printer" bash scripts/setup-cups.sh
export QTWEBENGINE_DISABLE_SANDBOX=1
export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --disable-dev-shm-usage"
stage "tests" xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir build --output-on-failure -j2
stage_summary
