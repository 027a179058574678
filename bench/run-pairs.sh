#!/usr/bin/env bash
# Measures the benchmark pairs and prints the table. Run by scripts/bench.sh
# inside Xvfb:  run-pairs.sh RELEASE_BUILD_DIRECTORY [PAIR...]
# No "set -e": a pair that cannot be measured is reported and the rest go on.
set -uo pipefail
export LC_ALL=C.UTF-8 # character-wise cuts of the Russian panel text

build="$(cd "$1" && pwd)"
bin="$build/bench"
runs=9          # alternating runs per side for the quick pairs
work="$(mktemp -d)"
deadpid=""
# One session bus for every program, as a desktop session has: without it
# each Qt program would autolaunch a bus of its own at start-up.
bus_address=""
bus_pid=""
if command -v dbus-launch >/dev/null 2>&1; then
    eval "$(dbus-launch --sh-syntax)"
    bus_address="$DBUS_SESSION_BUS_ADDRESS"
    bus_pid="$DBUS_SESSION_BUS_PID"
fi
cleanup() {
    if [ -n "$deadpid" ]; then kill "$deadpid" 2>/dev/null; wait "$deadpid" 2>/dev/null; fi
    if [ -n "$bus_pid" ]; then kill "$bus_pid" 2>/dev/null; fi
    rm -rf "$work"
}
trap cleanup EXIT

TABLE=()
# row PAIR A B RATIO GOAL VERDICT
row() {
    TABLE+=("$(printf '%-54s | %-24s | %-24s | %-6s | %-12s | %s' "$@")")
}
not_measured() {
    row "$1" "-" "-" "-" "$2" "not measured: $3"
}
median() {
    sort -g | awk '{ v[NR] = $1 } END {
        if (NR == 0) { print "nan"; exit }
        if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b + 0 == 0) print "n/a"; else printf "%.2f", a / b }'; }
# the unrounded ratio, for the verdicts
raw_ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b + 0 == 0) print "nan"; else print a / b }'; }
# verdict VALUE OP LIMIT: "met" or "MISSED"
verdict() {
    awk -v v="$1" -v op="$2" -v l="$3" 'BEGIN {
        ok = (op == "<=") ? (v + 0 <= l + 0) : (v + 0 >= l + 0)
        print ok ? "met" : "MISSED" }'
}
# first_error OUTPUT FALLBACK: the first "error=" reason of a bench program
first_error() {
    local reason
    reason="$(grep -m1 '^error=' <<<"$1" | cut -d= -f2-)"
    echo "${reason:-$2}"
}
fmt() { awk -v v="$1" -v d="$2" 'BEGIN { printf "%." d "f", v }'; }

# A private home, desktop and application directory per program, so nothing
# touches the real desktop and no settings file or history is found.
sandbox() {
    local dir="$work/$1"
    mkdir -p "$dir/home/Desktop" "$dir/home/.config" "$dir/home/.cache" "$dir/home/.local/share" \
        "$dir/run" "$dir/app"
    chmod 700 "$dir/run"
    echo "$dir"
}
# in_sandbox DIR [NAME=VALUE...] PROGRAM [ARGS...]
in_sandbox() {
    local dir="$1"
    shift
    env -i PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 \
        DISPLAY="$DISPLAY" XAUTHORITY="${XAUTHORITY:-}" DBUS_SESSION_BUS_ADDRESS="$bus_address" \
        HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/.config" XDG_CACHE_HOME="$dir/home/.cache" \
        XDG_DATA_HOME="$dir/home/.local/share" XDG_RUNTIME_DIR="$dir/run" \
        QTWEBENGINE_DISABLE_SANDBOX=1 QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --disable-dev-shm-usage" \
        "$@"
}
# watch_start DIR TITLE TIMEOUT [NAME=VALUE...] PROGRAM: prints "ms kib" or the error
watch_start() {
    local dir="$1" title="$2" timeout="$3"
    shift 3
    local vars=()
    while [[ "$1" == *=* ]]; do vars+=("$1"); shift; done
    local out
    out="$(in_sandbox "$dir" "${vars[@]}" "$bin/bench_windowwatch" --timeout "$timeout" --title "$title" -- "$@" 2>/dev/null)"
    if [[ "$out" =~ visible_ms=([0-9.]+)\ hwm_kib=([0-9-]+) ]]; then
        echo "${BASH_REMATCH[1]} ${BASH_REMATCH[2]}"
    else
        echo "${out:-error=watcher failed}"
        return 1
    fi
}

ZELMORA_STARTUP_MS=""

startup_pair() {
    local names=(zelmora plain linked nowebengine webengine)
    echo "--- start-up: ${names[*]}, $runs runs each, alternating" >&2
    local -A dir title program ms kib err
    local name
    for name in "${names[@]}"; do dir[$name]="$(sandbox "start-$name")"; done
    cp "$build/src/zelmora" "$build"/src/zelmora-report-*.so "${dir[zelmora]}/app/"
    title=([zelmora]="ZELMORA" [plain]="Plain window" [linked]="Plain window" [nowebengine]="Plain window"
        [webengine]="WebEngine window")
    program=([zelmora]="${dir[zelmora]}/app/zelmora" [plain]="$bin/bench_plainwindow"
        [linked]="$bin/bench_plainwindow_linked" [nowebengine]="$bin/bench_plainwindow_nowebengine"
        [webengine]="$bin/bench_webenginewindow")
    local round k result count=${#names[@]}
    # Round 0 warms the caches (and writes zelmora's shortcut once) and is dropped.
    for ((round = 0; round <= runs; round++)); do
        for ((k = 0; k < count; k++)); do
            name="${names[$(((round + k) % count))]}"
            if result="$(watch_start "${dir[$name]}" "${title[$name]}" 60 "${program[$name]}")"; then
                if ((round > 0)); then
                    ms[$name]+="${result% *} "
                    kib[$name]+="${result#* } "
                fi
            else
                err[$name]="$result"
            fi
        done
    done
    for name in "${names[@]}"; do
        if [ -z "${ms[$name]:-}" ]; then
            not_measured "start-up: $name" "-" "${err[$name]:-no run}"
            return
        fi
    done
    local -A mms mkib
    for name in "${names[@]}"; do
        mms[$name]=$(printf '%s\n' ${ms[$name]} | median)
        mkib[$name]=$(printf '%s\n' ${kib[$name]} | median)
    done
    ZELMORA_STARTUP_MS="${mms[zelmora]}"
    local r b goal verdictText label
    local -A labels=([webengine]="WebEngine window" [plain]="plain window" [linked]="plain + WebEngine linked"
        [nowebengine]="plain + libs but WebEngine")
    for b in webengine plain linked nowebengine; do
        label="${labels[$b]}"
        r=$(ratio "${mms[zelmora]}" "${mms[$b]}")
        case $b in
            webengine) goal="<= 0.60"; verdictText="$(verdict "$(raw_ratio "${mms[zelmora]}" "${mms[$b]}")" "<=" 0.6)" ;;
            plain) goal="<= 1.30"; verdictText="$(verdict "$(raw_ratio "${mms[zelmora]}" "${mms[$b]}")" "<=" 1.3)" ;;
            *) goal="-"; verdictText="info" ;;
        esac
        row "start-up to visible: zelmora / $label" "$(fmt "${mms[zelmora]}" 0) ms" "$(fmt "${mms[$b]}" 0) ms" "$r" "$goal" "$verdictText"
    done
    for b in webengine plain linked nowebengine; do
        label="${labels[$b]}"
        r=$(ratio "${mkib[zelmora]}" "${mkib[$b]}")
        if [ "$b" = plain ]; then
            goal="<= 1.50"
            verdictText="$(verdict "$(raw_ratio "${mkib[zelmora]}" "${mkib[$b]}")" "<=" 1.5)"
        else
            goal="-"
            verdictText="info"
        fi
        row "peak RSS at visible: zelmora / $label" "$(fmt "$(awk -v k="${mkib[zelmora]}" 'BEGIN { print k / 1024 }')" 0) MiB" \
            "$(fmt "$(awk -v k="${mkib[$b]}" 'BEGIN { print k / 1024 }')" 0) MiB" "$r" "$goal" "$verdictText"
    done
}

dead_startup() {
    local pair="dead update site: start-up delay"
    echo "--- dead peers: start-up against an update site that never answers, 3 runs" >&2
    local dir port
    dir="$(sandbox deadstart)"
    cp "$build/src/zelmora" "$build"/src/zelmora-report-*.so "$dir/app/"
    "$bin/bench_deadpeer" >"$work/deadpeer.out" &
    deadpid=$!
    for _ in $(seq 50); do [ -s "$work/deadpeer.out" ] && break; sleep 0.1; done
    port="$(head -n 1 "$work/deadpeer.out")"
    if [ -z "$port" ]; then
        not_measured "$pair" "<= 15 s" "the dead peer did not start"
        return
    fi
    local samples="" result err=""
    for _ in 1 2 3; do
        if result="$(watch_start "$dir" "ZELMORA" 120 ZELMORA_UPDATE_SITE_URL="http://127.0.0.1:$port/" "$dir/app/zelmora")"; then
            samples+="${result% *} "
        else
            err="$result"
        fi
    done
    sleep 0.2
    kill "$deadpid" 2>/dev/null; wait "$deadpid" 2>/dev/null; deadpid=""
    if [ -z "$samples" ]; then
        not_measured "$pair" "<= 15 s" "$err"
        return
    fi
    if ! grep -q '^accepted' "$work/deadpeer.out"; then
        not_measured "$pair" "<= 15 s" "zelmora never connected to the update site (start-up runs no update check yet)"
        return
    fi
    local m delay
    m=$(printf '%s\n' $samples | median)
    delay=$(awk -v m="$m" -v n="${ZELMORA_STARTUP_MS:-0}" 'BEGIN { printf "%.1f", (m - n) / 1000 }')
    row "$pair" "$(fmt "$(awk -v m="$m" 'BEGIN { print m / 1000 }')" 1) s to visible" "no B side" "-" "<= 15 s" "$(verdict "$delay" "<=" 15) (delay $delay s)"
}

# An update site that answers at once and then trickles a byte every 200 ms:
# the update step gives up on the rate bound (16 KiB/s over 10 s), within
# its 120 s bound; pressing Skip (closing the progress window) ends it about
# 1 s after the start, when that window appears.
trickle_startup() {
    local pair="trickling update site: start-up delay"
    echo "--- dead peers: start-up against a trickling update site, without and with Skip" >&2
    local dir port
    dir="$(sandbox tricklestart)"
    cp "$build/src/zelmora" "$build"/src/zelmora-report-*.so "$dir/app/"
    "$bin/bench_deadpeer" --trickle >"$work/tricklepeer.out" &
    deadpid=$!
    for _ in $(seq 50); do [ -s "$work/tricklepeer.out" ] && break; sleep 0.1; done
    port="$(head -n 1 "$work/tricklepeer.out")"
    if [ -z "$port" ]; then
        not_measured "$pair" "<= 120 s" "the trickling peer did not start"
        return
    fi
    local site="ZELMORA_UPDATE_SITE_URL=http://127.0.0.1:$port/"
    local base plain skipped out
    # The same program without a site, for the delay.
    base="$(watch_start "$dir" "ZELMORA" 60 "$dir/app/zelmora")" || base=""
    plain="$(watch_start "$dir" "ZELMORA" 180 "$site" "$dir/app/zelmora")" || plain=""
    out="$(in_sandbox "$dir" "$site" "$bin/bench_windowwatch" --timeout 180 --title ZELMORA \
        --close zelmora -- "$dir/app/zelmora" 2>/dev/null)"
    [[ "$out" =~ visible_ms=([0-9.]+)\ hwm_kib=[0-9-]+\ closed_ms=([0-9.]+) ]] &&
        skipped="${BASH_REMATCH[1]} ${BASH_REMATCH[2]}" || skipped=""
    kill "$deadpid" 2>/dev/null; wait "$deadpid" 2>/dev/null; deadpid=""
    if [ -z "$base" ] || [ -z "$plain" ]; then
        not_measured "$pair" "<= 120 s" "${plain:-${base:-no run}}"
        return
    fi
    if ! grep -q '^accepted' "$work/tricklepeer.out"; then
        not_measured "$pair" "<= 120 s" "zelmora never connected to the update site"
        return
    fi
    local base_ms="${base% *}" delay
    delay=$(awk -v m="${plain% *}" -v n="$base_ms" 'BEGIN { printf "%.1f", (m - n) / 1000 }')
    row "$pair" "$(fmt "$(awk -v m="${plain% *}" 'BEGIN { print m / 1000 }')" 1) s to visible" \
        "$(fmt "$(awk -v m="$base_ms" 'BEGIN { print m / 1000 }')" 1) s without site" "-" "<= 120 s" \
        "$(verdict "$delay" "<=" 120) (delay $delay s)"
    if [ -z "$skipped" ]; then
        not_measured "$pair, Skip pressed" "<= 2 s" "${out:-the progress window never appeared}"
        return
    fi
    local visible="${skipped% *}" closed="${skipped#* }"
    delay=$(awk -v m="$visible" -v n="$base_ms" 'BEGIN { printf "%.1f", (m - n) / 1000 }')
    row "$pair, Skip pressed" "$(fmt "$(awk -v m="$visible" 'BEGIN { print m / 1000 }')" 1) s to visible" \
        "$(fmt "$(awk -v m="$base_ms" 'BEGIN { print m / 1000 }')" 1) s without site" "-" "<= 2 s" \
        "$(verdict "$delay" "<=" 2) (delay $delay s, skipped at $(fmt "$(awk -v m="$closed" 'BEGIN { print m / 1000 }')" 1) s)"
}

# pipeline_run LABEL [--warm-heap]: one run of the Google Benchmark program
pipeline_run() {
    local label="$1"
    shift
    local out
    if ! out="$("$bin/bench_report_pipeline" "$@" --benchmark_repetitions=5 \
        --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null)"; then
        not_measured "report pipeline, $label" ">= 300 MB/s" "bench_report_pipeline failed"
        return
    fi
    # name,iterations,real_time,cpu_time,time_unit,bytes_per_second,...: medians only
    local -A rate nsPerByte
    local name bytesPerSecond
    while IFS=, read -r name _ _ _ _ bytesPerSecond _; do
        name="${name//\"/}"
        [[ "$name" == *_median ]] || continue
        name="${name%/real_time_median}"
        rate[$name]=$(awk -v b="$bytesPerSecond" 'BEGIN { printf "%.0f", b / 1e6 }')
        nsPerByte[$name]=$(awk -v b="$bytesPerSecond" 'BEGIN { print 1e9 / b }')
    done <<<"$out"
    if [ -z "${rate[ReportPipeline/32]:-}" ] || [ -z "${rate[ReportPipeline/1]:-}" ]; then
        not_measured "report pipeline, $label" ">= 300 MB/s" "no result for the 1 or 32 MiB reply"
        return
    fi
    local r stage
    row "report pipeline 32 MiB, $label" "${rate[ReportPipeline/32]} MB/s" "no B side" "-" ">= 300 MB/s" \
        "$(verdict "${rate[ReportPipeline/32]}" ">=" 300)"
    r=$(ratio "${nsPerByte[ReportPipeline/32]}" "${nsPerByte[ReportPipeline/1]}")
    row "  time per byte 32 MiB / 1 MiB (linear?)" "${rate[ReportPipeline/32]} MB/s" "${rate[ReportPipeline/1]} MB/s" \
        "$r" "<= 1.50" "$(verdict "$(raw_ratio "${nsPerByte[ReportPipeline/32]}" "${nsPerByte[ReportPipeline/1]}")" "<=" 1.5) (8 MiB: ${rate[ReportPipeline/8]:-?} MB/s)"
    for stage in Decode SplitLines Extract Compose Encode; do
        r=$(ratio "${nsPerByte[$stage/32]:-0}" "${nsPerByte[$stage/1]:-0}")
        row "  stage $stage, 32 MiB / 1 MiB" "${rate[$stage/32]:-?} MB/s" "${rate[$stage/1]:-?} MB/s" "$r" "-" "info"
    done
}

pipeline() {
    echo "--- report pipeline (Google Benchmark), 5 repetitions, fresh memory and warm heap" >&2
    pipeline_run "fresh memory (one search)"
    pipeline_run "warm heap (code alone)" --warm-heap
}

download_pair() {
    local pair="update download 500 MiB: product / curl -o"
    echo "--- update download: DownloadUpdateFile / curl -o, 500 MiB, 5 runs each" >&2
    local dir="$work/download" port serverpid out
    mkdir -p "$dir/site"
    dd if=/dev/urandom of="$dir/site/zelmora.tmp" bs=1M count=500 status=none
    "$bin/bench_fileserver" "$dir/site" >"$work/fileserver.out" &
    serverpid=$!
    for _ in $(seq 50); do [ -s "$work/fileserver.out" ] && break; sleep 0.1; done
    port="$(head -n 1 "$work/fileserver.out")"
    out="$("$bin/bench_download" "http://127.0.0.1:$port/" zelmora.tmp "$dir" 5)"
    kill "$serverpid" 2>/dev/null; wait "$serverpid" 2>/dev/null
    rm -rf "$dir"
    if [[ ! "$out" =~ hwm_before_kib=([0-9]+)\ hwm_after_kib=([0-9]+) ]]; then
        not_measured "$pair" ">= 0.80" "$(first_error "$out" "bench_download failed")"
        return
    fi
    local growth a b r
    growth=$(awk -v x="${BASH_REMATCH[1]}" -v y="${BASH_REMATCH[2]}" 'BEGIN { printf "%.1f", (y - x) / 1024 }')
    a=$(awk '$1 == "A" { print $2 }' <<<"$out" | median)
    b=$(awk '$1 == "B" { print $2 }' <<<"$out" | median)
    r=$(ratio "$a" "$b")
    row "$pair (throughput)" "$(fmt "$a" 0) MB/s" "$(fmt "$b" 0) MB/s" "$r" ">= 0.80" "$(verdict "$(raw_ratio "$a" "$b")" ">=" 0.8)"
    row "update download: peak RSS growth" "$growth MiB" "-" "-" "< 4 MiB" "$(verdict "$growth" "<=" 3.999)"
}

search_pair() {
    local pair="search to temp.html: product / curl"
    echo "--- search: Enter to temp.html / curl, cash-on-delivery sample, $runs runs each" >&2
    local dir out a b c r
    dir="$(sandbox search)"
    out="$(cd "$dir" && in_sandbox "$dir" "$bin/bench_search" pair "$runs" 2>/dev/null)"
    a=$(awk '$1 == "A" { print $2 }' <<<"$out" | median)
    b=$(awk '$1 == "B" { print $2 }' <<<"$out" | median)
    if [ "$a" = nan ] || [ "$b" = nan ] || grep -q '^error=' <<<"$out"; then
        not_measured "$pair" "<= 1.30" "$(first_error "$out" "bench_search failed")"
        return
    fi
    r=$(ratio "$a" "$b")
    row "$pair" "$(fmt "$a" 1) ms" "$(fmt "$b" 1) ms" "$r" "<= 1.30" "$(verdict "$(raw_ratio "$a" "$b")" "<=" 1.3)"
    c=$(awk '$1 == "C" { print $2 }' <<<"$out" | median)
    r=$(ratio "$a" "$c")
    row "search: product / one curl with --next" "$(fmt "$a" 1) ms" "$(fmt "$c" 1) ms" "$r" "(<= 1.30)" "$(verdict "$(raw_ratio "$a" "$c")" "<=" 1.3) (info: no process starts)"
}

api_search_pair() {
    local pair="API search to temp.html: product / curl"
    echo "--- tracking API search: Enter to temp.html / curl, cash-on-delivery sample, $runs runs each" >&2
    local dir out a b c r
    dir="$(sandbox apisearch)"
    out="$(cd "$dir" && in_sandbox "$dir" "$bin/bench_apisearch" pair "$runs" 2>/dev/null)"
    a=$(awk '$1 == "A" { print $2 }' <<<"$out" | median)
    b=$(awk '$1 == "B" { print $2 }' <<<"$out" | median)
    if [ "$a" = nan ] || [ "$b" = nan ] || grep -q '^error=' <<<"$out"; then
        not_measured "$pair" "<= 1.30" "$(first_error "$out" "bench_apisearch failed")"
        return
    fi
    r=$(ratio "$a" "$b")
    row "$pair" "$(fmt "$a" 1) ms" "$(fmt "$b" 1) ms" "$r" "<= 1.30" "$(verdict "$(raw_ratio "$a" "$b")" "<=" 1.3)"
    c=$(awk '$1 == "C" { print $2 }' <<<"$out" | median)
    r=$(ratio "$a" "$c")
    row "API search: product / one curl with --next" "$(fmt "$a" 1) ms" "$(fmt "$c" 1) ms" "$r" "(<= 1.30)" "$(verdict "$(raw_ratio "$a" "$c")" "<=" 1.3) (info: no process starts)"
}

token_search_pair() {
    local pair="token service search to temp.html: product / curl"
    echo "--- token service search: Enter to temp.html / curl with the same GET, $runs runs each" >&2
    local dir out a b r
    dir="$(sandbox tokensearch)"
    out="$(cd "$dir" && in_sandbox "$dir" "$bin/bench_apisearch" token-pair "$runs" 2>/dev/null)"
    a=$(awk '$1 == "A" { print $2 }' <<<"$out" | median)
    b=$(awk '$1 == "B" { print $2 }' <<<"$out" | median)
    if [ "$a" = nan ] || [ "$b" = nan ] || grep -q '^error=' <<<"$out"; then
        not_measured "$pair" "<= 1.30" "$(first_error "$out" "bench_apisearch token-pair failed")"
        return
    fi
    r=$(ratio "$a" "$b")
    row "$pair" "$(fmt "$a" 1) ms" "$(fmt "$b" 1) ms" "$r" "<= 1.30" "$(verdict "$(raw_ratio "$a" "$b")" "<=" 1.3)"
}

watch_refresh_pair() {
    local pair="W1 watch refresh 1000 items, 20 ms answers, 2 at once: product / curl"
    local wruns=3
    echo "--- watch list refresh: 1000 items, parallel 2 / curl with xargs -P2, $wruns runs each" >&2
    local dir out a b r goal
    dir="$(sandbox watchrefresh)"
    out="$(cd "$dir" && in_sandbox "$dir" "$bin/bench_watchrefresh" pair "$wruns" 2>/dev/null)"
    a=$(awk '$1 == "A" { print $2 }' <<<"$out" | median)
    b=$(awk '$1 == "B" { print $2 }' <<<"$out" | median)
    if [ "$a" = nan ] || [ "$b" = nan ] || grep -q '^error=' <<<"$out"; then
        not_measured "$pair" "<= 11 s" "$(first_error "$out" "bench_watchrefresh failed")"
        return
    fi
    r=$(ratio "$a" "$b")
    # 1.1 x (1000 x 20 ms / 2), and no slower than curl.
    goal="$(verdict "$a" "<=" 11000)"
    [ "$(verdict "$(raw_ratio "$a" "$b")" "<=" 1)" = met ] || goal="MISSED (slower than curl)"
    row "$pair" "$(fmt "$(awk -v m="$a" 'BEGIN { print m / 1000 }')" 2) s" \
        "$(fmt "$(awk -v m="$b" 'BEGIN { print m / 1000 }')" 2) s" "$r" "<= 11 s, <= 1" "$goal"
}

# W1 through the token service: the same refresh, each item one GET with the
# token's header, against curl sending the same GETs two at a time.
watch_refresh_token_pair() {
    local pair="W1t watch refresh 1000 items via the token service, 20 ms answers, 2 at once: product / curl"
    local wruns=3
    echo "--- watch list refresh through the token service: 1000 items, parallel 2 / curl with xargs -P2, $wruns runs each" >&2
    local dir out a b r goal
    dir="$(sandbox watchrefreshtoken)"
    out="$(cd "$dir" && in_sandbox "$dir" "$bin/bench_watchrefresh" token-pair "$wruns" 2>/dev/null)"
    a=$(awk '$1 == "A" { print $2 }' <<<"$out" | median)
    b=$(awk '$1 == "B" { print $2 }' <<<"$out" | median)
    if [ "$a" = nan ] || [ "$b" = nan ] || grep -q '^error=' <<<"$out"; then
        not_measured "$pair" "<= 11 s" "$(first_error "$out" "bench_watchrefresh token-pair failed")"
        return
    fi
    r=$(ratio "$a" "$b")
    goal="$(verdict "$a" "<=" 11000)"
    [ "$(verdict "$(raw_ratio "$a" "$b")" "<=" 1)" = met ] || goal="MISSED (slower than curl)"
    row "$pair" "$(fmt "$(awk -v m="$a" 'BEGIN { print m / 1000 }')" 2) s" \
        "$(fmt "$(awk -v m="$b" 'BEGIN { print m / 1000 }')" 2) s" "$r" "<= 11 s, <= 1" "$goal"
}

watch_team_pair() {
    local pair="T1 shared list 1000 items, 20 ms: four programs / one"
    local truns=3
    echo "--- shared list on PostgreSQL: 1000 items, four programs / one, $truns runs each" >&2
    local dir out a b goal
    dir="$(sandbox watchteam)"
    # runuser, which starts the server as "nobody" when run as root, is in sbin.
    out="$(cd "$dir" && in_sandbox "$dir" PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin \
        "$bin/bench_watchteam" pair "$truns" 2>/dev/null)"
    a=$(awk '$1 == "A" { print $2 }' <<<"$out" | median)
    b=$(awk '$1 == "B" { print $2 }' <<<"$out" | median)
    if [ "$a" = nan ] || [ "$b" = nan ] || grep -q '^error=' <<<"$out"; then
        not_measured "$pair" "A <= 0.3 B" "$(first_error "$out" "bench_watchteam failed")"
        return
    fi
    # Exactly 1000 requests each run (the bench fails otherwise), and
    # four programs at most 1.2 x a quarter of one's time.
    goal="$(verdict "$(raw_ratio "$a" "$b")" "<=" 0.3)"
    row "$pair" "$(fmt "$(awk -v m="$a" 'BEGIN { print m / 1000 }')" 2) s" \
        "$(fmt "$(awk -v m="$b" 'BEGIN { print m / 1000 }')" 2) s" "$(ratio "$a" "$b")" "<= 0.3" "$goal"
}

# W3: the list window's longest event-loop stall from F5 until a refreshed
# 1000-item list is in its table (the API's double answering after 20 ms,
# two requests at once), against the same window left alone for as long.
watch_refresh_stall() {
    local pair="W3 watch window stall, 1000-item refresh: refreshing / idle"
    local wruns=3
    echo "--- $pair, $wruns refreshes and idle spells, alternating" >&2
    local dir out
    dir="$(sandbox watchstall)"
    out="$(cd "$dir" && in_sandbox "$dir" "$bin/bench_watchstall" pair "$wruns" 2>/dev/null)"
    local a b refresh cpuA cpuB
    a="$(sed -n 's/^A stall_ms=\([0-9.]*\).*/\1/p' <<<"$out")"
    b="$(sed -n 's/^B stall_ms=\([0-9.]*\).*/\1/p' <<<"$out")"
    cpuA="$(sed -n 's/^A .*cpu_ms=\([0-9.]*\).*/\1/p' <<<"$out")"
    cpuB="$(sed -n 's/^B .*cpu_ms=\([0-9.]*\).*/\1/p' <<<"$out")"
    refresh="$(sed -n 's/.*refresh_ms=\([0-9.]*\).*/\1/p' <<<"$out")"
    if [ -z "$a" ] || [ -z "$b" ] || grep -q '^error=' <<<"$out"; then
        not_measured "$pair" "<= 16.7 ms" "$(first_error "$out" "bench_watchstall failed")"
        return
    fi
    local worstA worstB
    worstA=$(printf '%s\n' $a | maximum)
    worstB=$(printf '%s\n' $b | maximum)
    # The window thread's own processor time tells its work from waiting for a core.
    row "$pair" "$(fmt "$worstA" 1) ms" "$(fmt "$worstB" 1) ms" "$(ratio "$worstA" "$worstB")" "<= 16.7 ms" \
        "$(verdict "$worstA" "<=" 16.7) (longest of $wruns; medians $(fmt "$(printf '%s\n' $a | median)" 1) / $(fmt "$(printf '%s\n' $b | median)" 1) ms; in the thread's own processor time $(fmt "$(printf '%s\n' $cpuA | maximum)" 1) / $(fmt "$(printf '%s\n' $cpuB | maximum)" 1) ms; refresh $(fmt "$(awk '{ print $1 / 1000 }' < <(printf '%s\n' $refresh | median))" 2) s)"
}

dead_search() {
    local pair="dead service: search to panel text"
    echo "--- dead peers: a search against a service that never answers, 1 run" >&2
    local dir out
    dir="$(sandbox deadsearch)"
    out="$(cd "$dir" && in_sandbox "$dir" "$bin/bench_search" dead 2>/dev/null)"
    if [[ ! "$out" =~ search_s=([0-9.]+)\ panel=([01])\ accepted=([0-9]+) ]]; then
        not_measured "$pair" "<= 45 s" "$(first_error "$out" "bench_search failed")"
        return
    fi
    local seconds="${BASH_REMATCH[1]}" panel="${BASH_REMATCH[2]}" accepted="${BASH_REMATCH[3]}"
    if [ "$accepted" = 0 ]; then
        not_measured "$pair" "<= 45 s" "the search never connected to the service"
        return
    fi
    local result text="${out#*text=}"
    result="$(verdict "$seconds" "<=" 45)"
    [ "$panel" = 1 ] || result="MISSED (no panel text)"
    row "$pair" "$seconds s" "no B side" "-" "<= 45 s" "$result (panel: ${text:0:60})"
}

# field NAME LINE: the value of NAME=... in a bench program's line
search_stall() {
    local pair="search: longest event-loop stall, service answers after 500 ms"
    echo "--- search stall: the window's event loop during a search against a slow service, $runs searches" >&2
    local dir out
    dir="$(sandbox searchstall)"
    out="$(cd "$dir" && in_sandbox "$dir" "$bin/bench_search" stall "$runs" 2>/dev/null)"
    local stalls searches
    stalls="$(sed -n 's/^stall_ms=\([0-9.]*\).*/\1/p' <<<"$out")"
    searches="$(sed -n 's/.*search_ms=\([0-9.]*\).*/\1/p' <<<"$out")"
    if [ -z "$stalls" ]; then
        not_measured "$pair" "<= 16.7 ms" "$(first_error "$out" "bench_search failed")"
        return
    fi
    local worst
    worst=$(printf '%s\n' $stalls | sort -g | tail -n 1)
    row "$pair" "$(fmt "$worst" 1) ms" "one frame" "-" "<= 16.7 ms" \
        "$(verdict "$worst" "<=" 16.7) (longest of $runs; median $(fmt "$(printf '%s\n' $stalls | median)" 1) ms; search $(fmt "$(printf '%s\n' $searches | median)" 0) ms)"
}

field() { sed -n "s/.*\b$1=\([0-9.-]*\).*/\1/p" <<<"$2"; }
maximum() { sort -g | tail -n 1; }

first_report_pair() {
    local pair="first report / warm report (Enter to painted)"
    local reports=5
    echo "--- first report: Enter to painted, first search after start / the same again, $reports processes" >&2
    local dir out first="" warm="" late="" gap="" hold="" err="" k
    for ((k = 0; k < reports; k++)); do
        dir="$(sandbox "firstreport-$k")"
        if out="$(cd "$dir" && in_sandbox "$dir" "$bin/bench_firstreport" report 2>/dev/null)" &&
            [[ "$out" == first_ms=* ]]; then
            first+="$(field first_ms "$out") "
            warm+="$(field warm_ms "$out") "
            late+="$(field key_late_ms "$out") "
            gap+="$(field key_gap_ms "$out") "
            hold+="$(field hold_ms "$out") "
        else
            err="$(first_error "$out" "bench_firstreport failed")"
        fi
    done
    if [ -z "$first" ]; then
        not_measured "$pair" "<= 1.20" "$err"
        return
    fi
    local a b
    a=$(printf '%s\n' $first | median)
    b=$(printf '%s\n' $warm | median)
    row "$pair" "$(fmt "$a" 0) ms" "$(fmt "$b" 0) ms" "$(ratio "$a" "$b")" "<= 1.20" "$(verdict "$(raw_ratio "$a" "$b")" "<=" 1.2)"
    # The warm-up has usually ended before 2 s: info only; the burst row below
    # is the one that puts keys inside the warm-up.
    row "  typing 2 s after show: longest key wait" "$(fmt "$(printf '%s\n' $late | maximum)" 1) ms" "one frame" "-" "-" \
        "info (longest gap between keys $(fmt "$(printf '%s\n' $gap | maximum)" 0) ms, typed every 120 ms)"
    row "  window held by the warm-up (show to Enter)" "$(fmt "$(printf '%s\n' $hold | median)" 0) ms" "no B side" "-" "-" \
        "info (longest of $reports: $(fmt "$(printf '%s\n' $hold | maximum)" 0) ms)"

    # For reference: the same without the warm-up, the engine made at the first search.
    first="" warm=""
    for ((k = 0; k < 3; k++)); do
        dir="$(sandbox "firstreport-cold-$k")"
        if out="$(cd "$dir" && in_sandbox "$dir" "$bin/bench_firstreport" report-cold 2>/dev/null)" &&
            [[ "$out" == first_ms=* ]]; then
            first+="$(field first_ms "$out") "
            warm+="$(field warm_ms "$out") "
        fi
    done
    if [ -n "$first" ]; then
        a=$(printf '%s\n' $first | median)
        b=$(printf '%s\n' $warm | median)
        row "  the same without the warm-up (reference)" "$(fmt "$a" 0) ms" "$(fmt "$b" 0) ms" "$(ratio "$a" "$b")" "-" "info"
    fi

    echo "--- typing in bursts (4 keys, 0.85 s pause) from the first moment through the warm-up, 3 processes" >&2
    late="" gap="" err=""
    local warmed=""
    for ((k = 0; k < 3; k++)); do
        dir="$(sandbox "typing-$k")"
        if out="$(cd "$dir" && in_sandbox "$dir" "$bin/bench_firstreport" typing 2>/dev/null)" &&
            [[ "$out" == key_late_ms=* ]]; then
            late+="$(field key_late_ms "$out") "
            gap+="$(field key_gap_ms "$out") "
            warmed+="$(field warm_ms "$out") "
        else
            err="$(first_error "$out" "bench_firstreport failed")"
        fi
    done
    if [ -z "$late" ]; then
        not_measured "typing through the warm-up" "<= 16.7 ms" "$err"
        return
    fi
    local worst
    worst=$(printf '%s\n' $late | maximum)
    row "typing in bursts through the warm-up: longest key wait" "$(fmt "$worst" 1) ms" "one frame" "-" "<= 16.7 ms" \
        "$(verdict "$worst" "<=" 16.7) (longest gap between keys $(fmt "$(printf '%s\n' $gap | maximum)" 0) ms; warm-up ended $(fmt "$(printf '%s\n' $warmed | median)" 0) ms after show)"
}

# W4: the real program's `zelmora watch import` of a 10,000-line text file
# (start, read, number scan, the store's Add in one transaction, end) into a
# fresh list, against grep finding the same numbers and the sqlite3 shell
# inserting them in one transaction.
watch_import_pair() {
    local pair="watch import, 10,000 lines: zelmora / grep + sqlite3"
    echo "--- $pair, $runs runs each, alternating" >&2
    if ! command -v sqlite3 >/dev/null 2>&1; then
        not_measured "$pair" "<= 1000 ms" "no sqlite3 (apt-get install sqlite3)"
        return
    fi
    local dir text
    dir="$(sandbox watch-import)"
    text="$dir/list.txt"
    # International numbers with valid check digits, each with a name.
    awk 'BEGIN {
        split("8 6 4 2 3 5 9 7", w, " ")
        for (i = 0; i < 10000; i++) {
            serial = sprintf("%08d", 10000000 + i * 7)
            sum = 0
            for (k = 1; k <= 8; k++) sum += w[k] * substr(serial, k, 1)
            c = 11 - sum % 11; if (c == 10) c = 0; if (c == 11) c = 5
            printf "%d. RA%s%dRU — Получатель %d, заказ %d\n", i + 1, serial, c, i, 17 + i
        }
    }' >"$text"
    local a="" b="" err="" round start end out
    for ((round = 0; round <= runs; round++)); do
        rm -f "$dir"/list*.sqlite*
        start=$(date +%s%N)
        if out="$(in_sandbox "$dir" ZELMORA_WATCH_DATABASE="$dir/list-a.sqlite" \
            "$build/src/zelmora" watch import "$text" 2>&1)"; then
            end=$(date +%s%N)
            ((round > 0)) && a+="$(((end - start) / 1000)) "
        else
            err="${out:-zelmora watch import failed}"
        fi
        start=$(date +%s%N)
        {
            echo "CREATE TABLE items (number TEXT PRIMARY KEY, name TEXT); BEGIN;"
            grep -oE '\b[A-Z]{2}[0-9]{9}[A-Z]{2}\b' "$text" |
                sed "s/.*/INSERT OR IGNORE INTO items (number) VALUES ('&');/"
            echo "COMMIT;"
        } | sqlite3 "$dir/list-b.sqlite"
        end=$(date +%s%N)
        ((round > 0)) && b+="$(((end - start) / 1000)) "
    done
    local added
    added="$(in_sandbox "$dir" ZELMORA_WATCH_DATABASE="$dir/list-a.sqlite" "$build/src/zelmora" watch list | wc -l)"
    if [ -z "$a" ] || [ "$added" -ne 10000 ]; then
        not_measured "$pair" "<= 1000 ms" "${err:-$added items on the list, not 10000}"
        return
    fi
    local ma mb
    ma=$(awk '{ print $1 / 1000 }' < <(printf '%s\n' $a | median))
    mb=$(awk '{ print $1 / 1000 }' < <(printf '%s\n' $b | median))
    row "$pair" "$(fmt "$ma" 0) ms" "$(fmt "$mb" 0) ms" "$(ratio "$ma" "$mb")" "<= 1000 ms" "$(verdict "$ma" "<=" 1000)"
}

# W2: the list window over 10,000 items of 20 operations each, opened from
# the shown main window with "Мои отправления": the click to the first frame
# of the table with rows, the program having opened the list's file once its
# loop ran (as it does), against the sqlite3 shell printing the same rows
# (each item with its last operation); for reference the same with the file
# opened only at the click. And the RSS the open list adds to the main window
# alone (measured in the processes that opened the file at the click).
watch_window_pair() {
    local pair="watch list window, 10,000 items: first rows / sqlite3"
    local memory="watch list window, 10,000 items: RSS growth"
    echo "--- $pair, 5 processes each way" >&2
    local dir db out
    dir="$(sandbox watch-window)"
    db="$dir/list.sqlite"
    if ! out="$(in_sandbox "$dir" "$bin/bench_watchwindow" fill "$db" 2>&1)" || [[ "$out" != items=* ]]; then
        not_measured "$pair" "<= 150 ms" "$(first_error "$out" "bench_watchwindow fill failed")"
        not_measured "$memory" "<= 30 MiB" "no list"
        return
    fi
    local first="" cold="" complete="" growth="" b="" err="" k start end
    for ((k = 0; k < 5; k++)); do
        if out="$(cd "$dir" && in_sandbox "$dir" "$bin/bench_watchwindow" open "$db" 2>/dev/null)" &&
            [[ "$out" == first_rows_ms=* ]]; then
            first+="$(field first_rows_ms "$out") "
            complete+="$(field complete_ms "$out") "
        else
            err="$(first_error "$out" "bench_watchwindow failed")"
        fi
        if out="$(cd "$dir" && in_sandbox "$dir" "$bin/bench_watchwindow" open-cold "$db" 2>/dev/null)" &&
            [[ "$out" == first_rows_ms=* ]]; then
            cold+="$(field first_rows_ms "$out") "
            growth+="$(($(field rss_list_kib "$out") - $(field rss_main_kib "$out"))) "
        else
            err="$(first_error "$out" "bench_watchwindow failed")"
        fi
        if command -v sqlite3 >/dev/null 2>&1; then
            start=$(date +%s%N)
            sqlite3 "$db" "SELECT i.number, i.name, e.attr_name, e.time_text, e.place_name
                FROM watch_items i LEFT JOIN watch_events e ON e.id = i.last_event_id" >/dev/null
            end=$(date +%s%N)
            b+="$(((end - start) / 1000)) "
        fi
    done
    if [ -z "$first" ] || [ -z "$cold" ]; then
        not_measured "$pair" "<= 150 ms" "$err"
        not_measured "$memory" "<= 30 MiB" "$err"
        return
    fi
    local ma mb mc mk mg
    ma=$(printf '%s\n' $first | median)
    mc=$(printf '%s\n' $complete | median)
    mk=$(printf '%s\n' $cold | median)
    local note="every column known after $(fmt "$mc" 0) ms; file opened at the click: $(fmt "$mk" 0) ms"
    if [ -n "$b" ]; then
        mb=$(awk '{ print $1 / 1000 }' < <(printf '%s\n' $b | median))
        row "$pair" "$(fmt "$ma" 1) ms" "$(fmt "$mb" 1) ms" "$(ratio "$ma" "$mb")" "<= 150 ms" \
            "$(verdict "$ma" "<=" 150) ($note)"
    else
        row "$pair" "$(fmt "$ma" 1) ms" "-" "-" "<= 150 ms" "$(verdict "$ma" "<=" 150) (no sqlite3; $note)"
    fi
    mg=$(awk '{ print $1 / 1024 }' < <(printf '%s\n' $growth | median))
    row "$memory" "$(fmt "$mg" 1) MiB" "main window alone" "-" "<= 30 MiB" "$(verdict "$mg" "<=" 30)"
}

# T2: another program's committed change in this one's list window, through
# the server's messages (median of 20), against the polling a list without
# them needs: the shortest refresh interval, watch/interval_minutes = 1.
watch_change_pair() {
    local pair="shared list change seen in another window / poll"
    local poll_ms=60000
    echo "--- $pair, 20 changes" >&2
    local dir out
    dir="$(sandbox watch-change)"
    # runuser (the bench's server runs as nobody when run as root) is in sbin.
    if ! out="$(cd "$dir" && in_sandbox "$dir" PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        "$bin/bench_watchchange" run 20 2>/dev/null)" || [[ "$out" != median_ms=* ]]; then
        not_measured "$pair" "<= 1000 ms" "$(first_error "$out" "bench_watchchange failed")"
        return
    fi
    local ma mx
    ma="$(field median_ms "$out")"
    mx="$(field max_ms "$out")"
    row "$pair" "$(fmt "$ma" 1) ms" "$poll_ms ms (interval)" "$(ratio "$ma" "$poll_ms")" "<= 1000 ms" \
        "$(verdict "$ma" "<=" 1000) (slowest of 20: $(fmt "$mx" 1) ms)"
}

# Every pair by default; naming some (e.g. "startup_pair pipeline") runs only those.
pairs=("${@:2}")
[ ${#pairs[@]} -gt 0 ] || pairs=(startup_pair first_report_pair search_pair search_stall api_search_pair token_search_pair watch_refresh_pair watch_refresh_token_pair watch_team_pair watch_refresh_stall pipeline download_pair dead_startup trickle_startup dead_search watch_import_pair watch_window_pair watch_change_pair)
for pair in "${pairs[@]}"; do
    "$pair"
done

echo
printf '%-54s | %-24s | %-24s | %-6s | %-12s | %s\n' "pair (A / B)" "A median" "B median" "A/B" "goal" "result"
printf '%s\n' "${TABLE[@]}"
