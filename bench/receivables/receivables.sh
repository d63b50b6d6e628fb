#!/usr/bin/env bash
# Accounts receivable's benchmark over a copy of the full bench data:
# balances and aging of every customer, the busiest customer's ledger, and
# billing 300 customers of a closing day at once, printed in one document.
#   bash bench/receivables/receivables.sh [runs]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
SEED="${BENCH_SEED:-20240401}"
DATA="$ROOT/bench/data"
"$ROOT/scripts/setup.sh" bench
BUILD="$ROOT/build"
cmake --build "$BUILD" --target quorvel_receivables_bench quorvel_generate_data -j "${JOBS:-$(nproc)}" >/dev/null
dir="$DATA/seed-$SEED/orders-200000"
if [ ! -f "$dir/quorvel.db" ]; then
    "$BUILD/bench/quorvel_generate_data" --out "$dir.tmp" --seed "$SEED" --orders 200000 --force >&2
    rm -rf "$dir" && mv "$dir.tmp" "$dir"
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$dir/quorvel.db" "$work/quorvel.db"
echo "$(nproc) cores, commit $(git -C "$ROOT" rev-parse --short HEAD 2>/dev/null || echo unknown)"
"$BUILD/bench/quorvel_receivables_bench" --db "$work/quorvel.db" --runs "${1:-20}"
