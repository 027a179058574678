#!/usr/bin/env bash
# Builds Release and runs every benchmark pair side by side (A and B
# alternating over several runs), then prints medians, the ratio A/B and the
# goal of each pair. Run after the set-up (scripts/install-deps.sh); installs
# the packages itself when one is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

missing=0
for tool in cmake ninja xvfb-run xwininfo curl; do
    command -v "$tool" >/dev/null 2>&1 || missing=1
done
for package in libbenchmark-dev libx11-dev; do
    dpkg -s "$package" >/dev/null 2>&1 || missing=1
done
if [ "$missing" -ne 0 ]; then
    bash scripts/install-deps.sh
fi

build="$PWD/build-release"
echo "=== build (Release, $build) ==="
# Warnings stay warnings here: -O3 brings false positives (maybe-uninitialized)
# that the test build, which gates warnings, does not see.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELMORA_WERROR=OFF >/dev/null
ninja -C "$build" bench_all

echo "=== measure ==="
xvfb-run -a -s "-screen 0 1280x1024x24" bash bench/run-pairs.sh "$build"
