#!/usr/bin/env bash
# Demo: installs the packages, builds, starts the tracking service double on
# loopback and runs Zelmora against it. Closing the window stops the double.
# Works as root on a fresh Debian 12 machine; without a display it runs under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
ninja -C build zelmora service-sim

sim_output="$(mktemp)"
build/tools/service-sim/service-sim --port 0 >"$sim_output" &
sim_pid=$!
cleanup() {
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    rm -f "$sim_output"
}
trap cleanup EXIT

host=""
for _ in $(seq 1 100); do
    host="$(sed -n 's|^Listening on http://||p' "$sim_output")"
    [ -n "$host" ] && break
    sleep 0.1
done
if [ -z "$host" ]; then
    echo "the service double did not start" >&2
    exit 1
fi
cat "$sim_output"

# The double's own demo account; the real service's password never goes here.
export ZELMORA_SERVICE_HOST="$host"
export ZELMORA_SERVICE_LOGIN="post"
export ZELMORA_SERVICE_PASSWORD="Dm7k2Qx9"
# No update site in the demo: the start-up check is skipped.
unset ZELMORA_UPDATE_SITE_URL

if [ "$(id -u)" -eq 0 ]; then
    export QTWEBENGINE_DISABLE_SANDBOX=1
fi
export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---disable-gpu --disable-dev-shm-usage}"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: running under Xvfb (nothing is shown)."
    xvfb-run -a -s "-screen 0 1280x1024x24" build/src/zelmora
else
    build/src/zelmora
fi
