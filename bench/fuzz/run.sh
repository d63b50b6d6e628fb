#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (their own build folder, build-fuzz/)
# and runs each for FUZZ_SECONDS (default 600) from the committed seeds:
#   bash bench/fuzz/run.sh                  every target, ten minutes each
#   FUZZ_SECONDS=30 bash bench/fuzz/run.sh  the short run CI makes
#   bash bench/fuzz/run.sh validation_fuzzer
# A finding is written as crash-* into the working folder that is printed and
# kept; reproduce it with build-fuzz/<target> <file>.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
HERE="$ROOT/bench/fuzz"
BUILD="$ROOT/build-fuzz"
SECONDS_EACH="${FUZZ_SECONDS:-600}"
TARGETS=("$@")
[ ${#TARGETS[@]} -gt 0 ] || TARGETS=(search_variants_fuzzer validation_fuzzer caseless_key_fuzzer)

CC=clang CXX=clang++ cmake -S "$HERE" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j "${JOBS:-$(nproc)}" >/dev/null

WORK="$(mktemp -d)"
status=0
for target in "${TARGETS[@]}"; do
    corpus="$WORK/$target"
    mkdir -p "$corpus"
    cp "$HERE/corpus/$target"/* "$corpus/" 2>/dev/null || true
    dict=()
    [ -f "$HERE/$target.dict" ] && dict=(-dict="$HERE/$target.dict")
    echo "fuzz: $target for ${SECONDS_EACH}s"
    if ! (cd "$WORK" && "$BUILD/$target" -max_total_time="$SECONDS_EACH" -max_len=8192 -timeout=10 \
            -rss_limit_mb=2048 -print_final_stats=1 "${dict[@]}" "$corpus" >"$WORK/$target.log" 2>&1); then
        echo "fuzz: $target FAILED (findings and log kept in $WORK)" >&2
        tail -n 40 "$WORK/$target.log" >&2
        status=1
    else
        grep -E "^stat::number_of_executed_units|^Done" "$WORK/$target.log" || true
    fi
done
[ "$status" -eq 0 ] && rm -rf "$WORK"
exit "$status"
