#!/usr/bin/env bash
# Measures the benchmark pairs and prints the table. Run by scripts/bench.sh
# inside Xvfb with the Release build directory as its argument.
# No "set -e": a pair that cannot be measured is reported and the rest go on.
set -uo pipefail

build="$1"
bin="$build/bench"
runs=9          # alternating runs per side for the quick pairs
work="$(mktemp -d)"
deadpid=""
cleanup() {
    if [ -n "$deadpid" ]; then kill "$deadpid" 2>/dev/null; wait "$deadpid" 2>/dev/null; fi
    rm -rf "$work"
}
trap cleanup EXIT

TABLE=()
# row PAIR A B RATIO GOAL VERDICT
row() {
    TABLE+=("$(printf '%-40s | %-24s | %-24s | %-6s | %-12s | %s' "$@")")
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
# verdict VALUE OP LIMIT: "met" or "MISSED"
verdict() {
    awk -v v="$1" -v op="$2" -v l="$3" 'BEGIN {
        ok = (op == "<=") ? (v + 0 <= l + 0) : (v + 0 >= l + 0)
        print ok ? "met" : "MISSED" }'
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
        DISPLAY="$DISPLAY" XAUTHORITY="${XAUTHORITY:-}" \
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
    local names=(zelmora plain linked webengine)
    echo "--- start-up: ${names[*]}, $runs runs each, alternating" >&2
    local -A dir title program ms kib err
    local name
    for name in "${names[@]}"; do dir[$name]="$(sandbox "start-$name")"; done
    cp "$build/src/zelmora" "${dir[zelmora]}/app/zelmora"
    title=([zelmora]="ZELMORA" [plain]="Plain window" [linked]="Plain window" [webengine]="WebEngine window")
    program=([zelmora]="${dir[zelmora]}/app/zelmora" [plain]="$bin/bench_plainwindow"
        [linked]="$bin/bench_plainwindow_linked" [webengine]="$bin/bench_webenginewindow")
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
    for b in webengine plain linked; do
        label=$b
        [ "$b" = linked ] && label="plain linked to WebEngine"
        r=$(ratio "${mms[zelmora]}" "${mms[$b]}")
        case $b in
            webengine) goal="<= 0.60"; verdictText="$(verdict "$r" "<=" 0.6)" ;;
            plain) goal="(1.2 wish)"; verdictText="$(verdict "$r" "<=" 1.2)" ;;
            *) goal="-"; verdictText="info" ;;
        esac
        row "start-up to visible: zelmora / $label" "$(fmt "${mms[zelmora]}" 0) ms" "$(fmt "${mms[$b]}" 0) ms" "$r" "$goal" "$verdictText"
    done
    for b in webengine plain linked; do
        label=$b
        [ "$b" = linked ] && label="plain linked to WebEngine"
        r=$(ratio "${mkib[zelmora]}" "${mkib[$b]}")
        row "peak RSS at visible: zelmora / $label" "$(fmt "$(awk -v k="${mkib[zelmora]}" 'BEGIN { print k / 1024 }')" 0) MiB" \
            "$(fmt "$(awk -v k="${mkib[$b]}" 'BEGIN { print k / 1024 }')" 0) MiB" "$r" "-" "info"
    done
}

dead_startup() {
    local pair="dead update site: start-up delay"
    echo "--- dead peers: start-up against an update site that never answers, 3 runs" >&2
    local dir port
    dir="$(sandbox deadstart)"
    cp "$build/src/zelmora" "$dir/app/zelmora"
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

startup_pair
dead_startup

echo
printf '%-40s | %-24s | %-24s | %-6s | %-12s | %s\n' "pair (A / B)" "A median" "B median" "A/B" "goal" "result"
printf '%s\n' "${TABLE[@]}"
