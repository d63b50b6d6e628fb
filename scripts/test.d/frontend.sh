#!/usr/bin/env bash
# The front end's tests: unit tests, then end-to-end tests in headless Chromium
# against the real built server on a temporary database.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$ROOT/frontend"

[ -d node_modules ] && [ node_modules -nt package-lock.json ] || npm ci --no-audit --no-fund
npm run --silent typecheck
npm run --silent build
# The API's reference page's renderer, beside the bundle (the build emptied the folder).
. "$ROOT/scripts/lib/packages.sh"
build_api_reference "$ROOT/api"
npx vitest run

if [ ! -x "$ROOT/build/quorvel" ]; then
    cmake -S "$ROOT" -B "$ROOT/build" -DCMAKE_BUILD_TYPE=Release -DQUORVEL_TESTS=OFF >/dev/null
    cmake --build "$ROOT/build" -j "${JOBS:-6}"
fi
node --test e2e/app.test.mjs e2e/documents.test.mjs e2e/paper.test.mjs e2e/work.test.mjs e2e/analysis.test.mjs e2e/two-tabs.test.mjs e2e/screens.test.mjs e2e/reference.test.mjs e2e/archive.test.mjs e2e/receivables.test.mjs
