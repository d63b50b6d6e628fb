#!/usr/bin/env bash
# The API's contract test: every route of the router against the written
# document, on a real server over a fresh data folder.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$ROOT/api"

[ -d node_modules ] && [ node_modules -nt package-lock.json ] || npm ci --no-audit --no-fund
# Built every time (a no-op when nothing changed): the program must serve
# the document as it is now.
[ -f "$ROOT/build/CMakeCache.txt" ] || cmake -S "$ROOT" -B "$ROOT/build" -DCMAKE_BUILD_TYPE=Release -DQUORVEL_TESTS=OFF >/dev/null
cmake --build "$ROOT/build" -j "${JOBS:-6}" >/dev/null
node "$ROOT/tests/contract/run.mjs"
