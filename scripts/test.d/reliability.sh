#!/usr/bin/env bash
# The reliability runs against the release server: crash (SIGKILL during
# concurrent saves), load (32 clients mixing reads and writes), the same load
# while other addresses attack (slow connections from eight addresses, endless
# bodies, small requests that once cost gigabytes; the server in 4 GiB of
# address space), a victim's /api/health is timed, and hostile input. CI runs
# them small; a person runs them long:
#   bash scripts/test.d/reliability.sh            small (about a minute)
#   RELIABILITY=long bash scripts/test.d/reliability.sh
# RELIABILITY_SEED picks another sequence of kill moments and requests.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
JOBS="${JOBS:-$(nproc)}"
SEED="${RELIABILITY_SEED:-$(date +%s)}"
case "${RELIABILITY:-small}" in
    long) ROUNDS=25; LOAD_SECONDS=300; ATTACK_SECONDS=300; VICTIM_P99_MS=100 ;;
    *)    ROUNDS=4;  LOAD_SECONDS=20;  ATTACK_SECONDS=20;  VICTIM_P99_MS=0 ;;
esac

if [ ! -f "$ROOT/build/CMakeCache.txt" ]; then
    cmake -S "$ROOT" -B "$ROOT/build" -DCMAKE_BUILD_TYPE=Release -DQUORVEL_TESTS=OFF >/dev/null
fi
cmake --build "$ROOT/build" -j "$JOBS" --target quorvel quorvel_generate_data quorvel_reliability >/dev/null

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
TOOL="$ROOT/build/bench/quorvel_reliability"
COMMON=(--server "$ROOT/build/quorvel" --generator "$ROOT/build/bench/quorvel_generate_data" --work "$WORK" --seed "$SEED")

echo "reliability: seed $SEED (RELIABILITY_SEED=$SEED repeats this run)"
status=0
"$TOOL" crash "${COMMON[@]}" --rounds "$ROUNDS" --clients 8 || status=1
"$TOOL" load "${COMMON[@]}" --seconds "$LOAD_SECONDS" --clients 32 || status=1
# The attacked server runs in 4 GiB of address space, as an office PC might
# leave it: running out must end a request, never the process.
"$TOOL" load "${COMMON[@]}" --seconds "$ATTACK_SECONDS" --clients 32 --attack --memory-limit-mib 4096 --victim-p99-ms "$VICTIM_P99_MS" || status=1
"$TOOL" hostile "${COMMON[@]}" || status=1
if [ "$status" -ne 0 ]; then
    echo "reliability: FAILED; server logs:" >&2
    for log in "$WORK"/*-server.log; do echo "--- $(basename "$log")" >&2; tail -n 40 "$log" >&2; done
fi
exit "$status"
