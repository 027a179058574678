#!/usr/bin/env bash
# Builds everything and runs the whole test suite. Works on a fresh Debian 12
# machine as root: installs what it needs first.
#   1. gcc build (warnings as errors, benchmarks compiled too), the whole suite under Xvfb, printing to a CUPS queue;
#      the Windows platform layer built with mingw-w64 and tested under Wine;
#   2. clang build with AddressSanitizer + UndefinedBehaviorSanitizer: the suite
#      without the WebEngine, printing and end-to-end tests, then every fuzzer;
#   3. the Debian package: built, checked, installed, run by an ordinary user
#      and removed (scripts/test-package.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/stage.sh

export QTWEBENGINE_DISABLE_SANDBOX=1
export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --disable-dev-shm-usage"
FUZZ_SECONDS="${FUZZ_SECONDS:-60}"

stage "install packages" bash scripts/install-deps.sh
stage "printer" bash scripts/setup-cups.sh
stage "configure" cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELMORA_WERROR=ON \
    -DZELMORA_BENCH=ON
stage "build" ninja -C build
stage "tests" xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir build --output-on-failure -j2
stage "windows layer under wine" bash scripts/test-windows.sh build-win
stage "configure sanitizers" cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_COMPILER=clang++ -DZELMORA_WERROR=ON -DZELMORA_SANITIZE=ON -DZELMORA_FUZZ=ON \
    -DZELMORA_GUI_TESTS=OFF
stage "build sanitizers" ninja -C build-asan
stage "tests sanitizers" ctest --test-dir build-asan --output-on-failure -j2
stage "fuzzers" bash scripts/fuzz.sh build-asan "$FUZZ_SECONDS"
stage "package" bash scripts/test-package.sh
stage_summary
