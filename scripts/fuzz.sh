#!/usr/bin/env bash
# Runs every fuzzer of a clang sanitizer build on a copy of its committed seed
# corpus: bash scripts/fuzz.sh BUILD_DIR [SECONDS_EACH]
set -euo pipefail
cd "$(dirname "$0")/.."
build="$(realpath "${1:?build directory}")"
seconds="${2:-60}"
status=0
for fuzzer in "$build"/tests/fuzz/fuzz_*; do
    [ -f "$fuzzer" ] && [ -x "$fuzzer" ] || continue
    name="$(basename "$fuzzer")"
    corpus_name="${name#fuzz_}"
    work="$(mktemp -d)"
    cp -r "tests/fuzz/corpus/$corpus_name/." "$work/" 2>/dev/null || true
    echo "--- $name: ${seconds} s"
    if ! (cd "$work" && ASAN_OPTIONS=detect_leaks=1 "$fuzzer" -max_total_time="$seconds" \
            -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 "$work" 2>&1 | tail -n 15); then
        echo "--- $name FAILED; crash inputs are in $work"
        status=1
        continue
    fi
    rm -rf "$work"
done
exit $status
