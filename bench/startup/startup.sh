#!/usr/bin/env bash
# Start-up time and idle memory of the release server on an empty data folder.
#   bash bench/startup/startup.sh [runs]
# The data folders are made under $TMPDIR (default /tmp); TMPDIR=/dev/shm shows
# the figures without the disk's fsync cost.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cmake -S "$ROOT" -B "$ROOT/build" -DCMAKE_BUILD_TYPE=Release -DQUORVEL_TESTS=OFF >/dev/null
cmake --build "$ROOT/build" -j "${JOBS:-6}" --target quorvel >/dev/null
mkdir -p "$ROOT/build/bench"
g++ -std=c++20 -O2 -Wall -o "$ROOT/build/bench/startup" "$ROOT/bench/startup/startup.cpp"
echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg), data under ${TMPDIR:-/tmp}"
"$ROOT/build/bench/startup" "$ROOT/build/quorvel" "${1:-10}"
