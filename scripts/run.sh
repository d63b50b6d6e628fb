#!/usr/bin/env bash
# Sets up, builds and runs the server on 127.0.0.1:8000 with its database in data/.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$ROOT/scripts/setup.sh"
export QUORVEL_DATA_DIR="${QUORVEL_DATA_DIR:-$ROOT/data}"
exec "$ROOT/build/quorvel"
