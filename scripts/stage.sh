# Runs named stages and prints how long each took, so CI time can be watched.
STAGE_REPORT=()
stage() {
    local name="$1"
    shift
    local start=$SECONDS
    echo "=== ${name} ==="
    "$@"
    local took=$((SECONDS - start))
    STAGE_REPORT+=("$(printf '%-28s %4d s' "$name" "$took")")
    echo "=== ${name}: ${took} s ==="
}
stage_summary() {
    echo "=== stage times ==="
    printf '%s\n' "${STAGE_REPORT[@]}"
}
