#!/usr/bin/env bash
# Demo: installs the packages, builds, starts the tracking services' doubles
# on loopback, fills a sample watch list from the tracking API double's items
# and runs Zelmora against them. Closing the window stops the doubles.
# Works as root on a fresh Debian 12 machine; without a display it runs under Xvfb.
#   scripts/demo.sh          the token tracking service ("API Трекинга"), as a new user has it
#   scripts/demo.sh --api    the SOAP tracking API's double (login and password) instead
#   scripts/demo.sh --site   the item-information site's forms instead
#   scripts/demo.sh --team   two desks on one shared list: a PostgreSQL 15
#                            cluster of the demo's own (package postgresql-15)
#                            and two copies of the program, with the API double
set -euo pipefail
cd "$(dirname "$0")/.."

service=token
team=0
case "${1:-}" in
    "") ;;
    --api) service=api ;;
    --site) service=site ;;
    --team) service=api; team=1 ;;
    *) echo "usage: scripts/demo.sh [--api|--site|--team]" >&2; exit 2 ;;
esac

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
ninja -C build zelmora service-sim

sim_output="$(mktemp)"
# The double's token goes to a file only this user reads, never to a command line.
token_dir="$(mktemp -d)"
token_file="$token_dir/token"
build/tools/service-sim/service-sim --port 0 --api --token --token-file "$token_file" \
    >"$sim_output" &
sim_pid=$!
team_dir=""
cleanup() {
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    rm -f "$sim_output"
    rm -rf "$token_dir"
    if [ -n "$team_dir" ]; then
        stop_team_database
    fi
}
trap cleanup EXIT
. scripts/demo-team.sh

host=""
api_url=""
token_url=""
for _ in $(seq 1 100); do
    host="$(sed -n 's|^Listening on http://||p' "$sim_output")"
    api_url="$(sed -n 's|^Tracking API on \([^ ]*\).*|\1|p' "$sim_output")"
    token_url="$(sed -n 's|^Token tracking on \([^ ]*\).*|\1|p' "$sim_output")"
    [ -n "$host" ] && [ -n "$api_url" ] && [ -n "$token_url" ] && [ -s "$token_file" ] && break
    sleep 0.1
done
if [ -z "$host" ] || [ -z "$api_url" ] || [ -z "$token_url" ] || [ ! -s "$token_file" ]; then
    echo "the service double did not start" >&2
    exit 1
fi
cat "$sim_output"
api_login="$(sed -n 's|^Tracking API on .*(login \([^,]*\), password \([^)]*\)).*|\1|p' "$sim_output")"
api_password="$(sed -n 's|^Tracking API on .*(login \([^,]*\), password \([^)]*\)).*|\2|p' "$sim_output")"
echo
echo "To switch Zelmora to the tracking API double, run it with:"
echo "  ZELMORA_SERVICE_API=tracking-api ZELMORA_SERVICE_API_URL=$api_url \\"
echo "  ZELMORA_SERVICE_LOGIN=$api_login ZELMORA_SERVICE_PASSWORD=$api_password build/src/zelmora"
echo "(or set service/api=tracking-api and service/api_url in zelmora.ini); scripts/demo.sh --api does so."
echo "The token service's double is on $token_url; its token is in $token_file"
echo "(mode 0600) while the demo runs: paste it into the settings window, or"
echo "scripts/demo.sh (the default) hands it to the window in ZELMORA_SERVICE_TOKEN."
echo

# The doubles' own demo accounts; the real service's password or token never goes here.
if [ "$service" = token ]; then
    export ZELMORA_SERVICE_API="tracking-token"
    export ZELMORA_SERVICE_TOKEN_URL="$token_url"
elif [ "$service" = api ]; then
    export ZELMORA_SERVICE_API="tracking-api"
    export ZELMORA_SERVICE_API_URL="$api_url"
    export ZELMORA_SERVICE_LOGIN="$api_login"
    export ZELMORA_SERVICE_PASSWORD="$api_password"
else
    export ZELMORA_SERVICE_API="site"
    export ZELMORA_SERVICE_HOST="$host"
    export ZELMORA_SERVICE_LOGIN="post"
    export ZELMORA_SERVICE_PASSWORD="Dm7k2Qx9"
fi
# A sample watch list in the demo's own file, made afresh each time, filled
# with the verbs a script would use: the doubles' sample items, one added by
# hand and the rest imported from a note, then checked once. The list asks
# the token service's double (the SOAP API's with --api, as the window does),
# each command with that service named and its account: the token from its
# 0600 file goes to these commands' environment only. The double's growing
# items gain an operation with every request, so each later refresh shows a
# change and a notice.
demo_dir="$PWD/build/demo"
mkdir -p "$demo_dir"
if [ "$team" -eq 1 ]; then
    # Sets ZELMORA_WATCH_DATABASE to the shared list and PGPASSFILE to its password.
    start_team_database
else
    export ZELMORA_WATCH_DATABASE="$demo_dir/watchlist.sqlite"
    rm -f "$ZELMORA_WATCH_DATABASE" "$ZELMORA_WATCH_DATABASE-wal" "$ZELMORA_WATCH_DATABASE-shm"
fi
if [ "$service" = api ]; then
    watch_service="tracking-api"
else
    watch_service="tracking-token"
fi
demo_watch() {
    if [ "$watch_service" = tracking-api ]; then
        ZELMORA_WATCH_SERVICE="$watch_service" ZELMORA_SERVICE_API_URL="$api_url" \
            ZELMORA_SERVICE_API_LOGIN="$api_login" ZELMORA_SERVICE_PASSWORD="$api_password" \
            build/src/zelmora watch "$@"
    else
        local token
        token="$(cat "$token_file")"
        ZELMORA_WATCH_SERVICE="$watch_service" ZELMORA_SERVICE_TOKEN_URL="$token_url" \
            ZELMORA_SERVICE_TOKEN="$token" build/src/zelmora watch "$@"
    fi
}
demo_watch add 14572356012349 "Посылка по России"
demo_watch import - <<'NOTE'
Отправлено на этой неделе:
RA123456785CN — заказ из Китая, через таможню
14572356054325; наложенный платёж, Иванов
RA000000005RU - номер, о котором служба ничего не знает
RA644000005RU Иванов, заказ 17 (в пути)
ra644000014ru: Петрова, заказ 18 (в пути)
NOTE
echo "The sample watch list ($ZELMORA_WATCH_DATABASE), checked once:"
if ! demo_watch refresh --no-notify; then
    echo "the sample watch list's refresh failed" >&2
    exit 1
fi
demo_watch list
echo
echo "Refresh the list without the window (a notice tells of each change):"
if [ "$watch_service" = tracking-api ]; then
    echo "  ZELMORA_WATCH_DATABASE=$ZELMORA_WATCH_DATABASE ZELMORA_WATCH_SERVICE=tracking-api \\"
    echo "  ZELMORA_SERVICE_API_URL=$api_url ZELMORA_SERVICE_API_LOGIN=$api_login \\"
    echo "  ZELMORA_SERVICE_PASSWORD=$api_password build/src/zelmora watch refresh"
else
    echo "  ZELMORA_WATCH_DATABASE=$ZELMORA_WATCH_DATABASE ZELMORA_WATCH_SERVICE=tracking-token \\"
    echo "  ZELMORA_SERVICE_TOKEN_URL=$token_url ZELMORA_SERVICE_TOKEN=\"\$(cat $token_file)\" \\"
    echo "  build/src/zelmora watch refresh"
fi
echo

# No update site in the demo: the start-up check is skipped.
unset ZELMORA_UPDATE_SITE_URL

if [ "$(id -u)" -eq 0 ]; then
    export QTWEBENGINE_DISABLE_SANDBOX=1
fi
export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---disable-gpu --disable-dev-shm-usage}"

# Only the window gets the double's token, read from its file; the program
# takes it out of its own environment at start, so nothing it starts has it.
if [ "$service" = token ]; then
    ZELMORA_SERVICE_TOKEN="$(cat "$token_file")"
    export ZELMORA_SERVICE_TOKEN
fi

if [ "$team" -eq 1 ]; then
    run_team_desks
elif [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: running under Xvfb (nothing is shown)."
    xvfb-run -a -s "-screen 0 1280x1024x24" build/src/zelmora
else
    build/src/zelmora
fi
