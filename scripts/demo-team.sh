# shellcheck shell=bash
# The shared list of `scripts/demo.sh --team`, sourced by it: a PostgreSQL 15
# cluster of the demo's own in a temporary folder (run as "nobody" when the
# demo runs as root, as the server refuses root), on a free loopback port,
# with password logins only; the team's login and database made as an
# administrator would; two desks, each a copy of the program in a folder of
# its own (its own settings and history), on that one list.

pg_bin=/usr/lib/postgresql/15/bin

pg_run() {
    if [ "$(id -u)" -eq 0 ]; then
        runuser -u nobody -- "$@"
    else
        "$@"
    fi
}

# A loopback port nothing listens on.
free_port() {
    local port
    for port in $(shuf -i 20000-60000 -n 50); do
        if ! ss -Hltn "sport = :$port" | grep -q .; then
            echo "$port"
            return
        fi
    done
    echo "no free port found" >&2
    exit 1
}

new_password() {
    head -c 24 /dev/urandom | base64 | tr -d '/+='
}

start_team_database() {
    if [ ! -x "$pg_bin/initdb" ]; then
        echo "PostgreSQL 15 is not installed (package postgresql-15)" >&2
        exit 1
    fi
    team_dir="$(mktemp -d /tmp/zelmora-team.XXXXXX)"
    chmod 755 "$team_dir"
    mkdir "$team_dir/pg"
    if [ "$(id -u)" -eq 0 ]; then
        chown nobody "$team_dir/pg"
    fi
    chmod 700 "$team_dir/pg"

    local admin_password desk_password
    admin_password="$(new_password)"
    desk_password="$(new_password)"
    # Passwords go through files and standard input, never a command line.
    (umask 077; printf '%s\n' "$admin_password" >"$team_dir/pg/admin-password")
    if [ "$(id -u)" -eq 0 ]; then
        chown nobody "$team_dir/pg/admin-password"
    fi
    pg_run "$pg_bin/initdb" -D "$team_dir/pg/data" -U postgres --auth=scram-sha-256 \
        --pwfile="$team_dir/pg/admin-password" -E UTF8 --locale=C.UTF-8 >"$team_dir/initdb.log"
    rm -f "$team_dir/pg/admin-password"
    team_port="$(free_port)"
    pg_run "$pg_bin/pg_ctl" start -w -D "$team_dir/pg/data" -l "$team_dir/pg/server.log" \
        -o "-p $team_port -k $team_dir/pg -c listen_addresses=127.0.0.1" >/dev/null

    # The team's login and its database, as the README's Shared list section
    # sets them up.
    PGPASSWORD="$admin_password" psql -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$team_port" \
        -U postgres -d postgres <<SQL
CREATE ROLE desk LOGIN PASSWORD '$desk_password';
CREATE DATABASE team_list OWNER desk;
SQL
    (umask 077; printf '127.0.0.1:%s:team_list:desk:%s\n' "$team_port" "$desk_password" \
        >"$team_dir/pgpass")
    export PGPASSFILE="$team_dir/pgpass"
    export ZELMORA_WATCH_DATABASE="postgresql://desk@127.0.0.1:$team_port/team_list"
    echo "The team's list: $ZELMORA_WATCH_DATABASE (PostgreSQL 15 in $team_dir/pg," \
        "the password in $PGPASSFILE)"
}

# A desk's copy of the program still runs as that process (and the number
# has not gone to another program since).
desk_running() {
    [[ "$(readlink "/proc/$1/exe" 2>/dev/null)" == "$team_dir"/desk-* ]]
}

# The desks run in the background, where a non-interactive shell makes them
# ignore Ctrl-C: they are stopped here before their folder and their server
# go.
stop_team_desks() {
    local pid
    local pids=()
    if [ -f "$team_dir/desk-pids" ]; then
        mapfile -t pids <"$team_dir/desk-pids"
    fi
    for pid in "${pids[@]}"; do
        if desk_running "$pid"; then kill "$pid" 2>/dev/null || true; fi
    done
    for _ in $(seq 1 50); do
        local left=0
        for pid in "${pids[@]}"; do
            if desk_running "$pid"; then left=1; fi
        done
        [ "$left" -eq 0 ] && return
        sleep 0.1
    done
    for pid in "${pids[@]}"; do
        if desk_running "$pid"; then kill -KILL "$pid" 2>/dev/null || true; fi
    done
}

stop_team_database() {
    stop_team_desks
    if [ -f "$team_dir/pg/data/postmaster.pid" ]; then
        pg_run "$pg_bin/pg_ctl" stop -m fast -D "$team_dir/pg/data" >/dev/null 2>&1 || true
    fi
    rm -rf "$team_dir"
    team_dir=""
}

# Each desk is a copy of the program in a folder of its own, which keeps its
# own zelmora.ini and history beside it; both work on the shared list.
run_team_desks() {
    local desks=()
    local n
    for n in 1 2; do
        mkdir "$team_dir/desk-$n"
        cp build/src/zelmora build/src/zelmora-report-*.so "$team_dir/desk-$n/"
        desks+=("$team_dir/desk-$n/zelmora")
    done
    echo "Two desks on the one list: ${desks[*]}"
    echo "An item added at one desk shows at the other; from a shell, with the same list:"
    echo "  ZELMORA_WATCH_DATABASE=$ZELMORA_WATCH_DATABASE PGPASSFILE=$PGPASSFILE \\"
    echo "  build/src/zelmora watch list"
    echo "Closing both windows stops the server and removes its folder."
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
        echo "No display: running under Xvfb (nothing is shown)."
        # shellcheck disable=SC2016 # the inner shell expands them
        xvfb-run -a -s "-screen 0 1280x1024x24" \
            sh -c '"$1" & echo $! >>"$3"; "$2" & echo $! >>"$3"; wait' \
            desks "${desks[@]}" "$team_dir/desk-pids"
    else
        local first second
        "${desks[0]}" &
        first=$!
        "${desks[1]}" &
        second=$!
        printf '%s\n' "$first" "$second" >>"$team_dir/desk-pids"
        wait "$first" "$second" || true
    fi
}
