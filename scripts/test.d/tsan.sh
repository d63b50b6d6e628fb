#!/usr/bin/env bash
# ThreadSanitizer: the concurrency tests (names saying Concurrent or
# Parallel) in a TSan build, then the TSan-built server under a short mixed
# load, where any reported race stops the server and fails the run.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
JOBS="${JOBS:-$(nproc)}"
BUILD="$ROOT/build-tsan"

cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_TSAN=ON -DQUORVEL_WERROR=ON >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target quorvel_concurrency_tests quorvel quorvel_generate_data quorvel_reliability >/dev/null

export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 suppressions=$ROOT/bench/tsan/suppressions.txt"
# TSan needs a fixed address layout; kernels with high mmap randomisation
# otherwise make it abort with "unexpected memory mapping".
NO_ASLR=()
if command -v setarch >/dev/null && setarch "$(uname -m)" -R true 2>/dev/null; then NO_ASLR=(setarch "$(uname -m)" -R); fi
echo "tsan: concurrency tests"
"${NO_ASLR[@]}" "$BUILD/quorvel_concurrency_tests" --gtest_filter="*Concurren*:*Parallel*" --gtest_brief=1

echo "tsan: server under mixed load"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
if ! "${NO_ASLR[@]}" "$BUILD/bench/quorvel_reliability" load --server "$BUILD/quorvel" --generator "$BUILD/bench/quorvel_generate_data" \
        --work "$WORK" --seconds "${TSAN_LOAD_SECONDS:-15}" --clients 16 --seed "${RELIABILITY_SEED:-1}"; then
    echo "tsan: FAILED; server log:" >&2
    grep -A40 "WARNING: ThreadSanitizer" "$WORK/load-server.log" >&2 || tail -n 60 "$WORK/load-server.log" >&2
    exit 1
fi
