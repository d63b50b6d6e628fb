#!/usr/bin/env bash
# The short fuzzing run of CI: each libFuzzer target for FUZZ_SECONDS
# (default 30). bench/fuzz/run.sh makes the long run.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
FUZZ_SECONDS="${FUZZ_SECONDS:-30}" bash "$ROOT/bench/fuzz/run.sh"
