#!/usr/bin/env bash
# The archive's cost at the bench's scale: a sample of the full bench data's
# orders and invoices printed once each, the growth of the file per kind of
# document extrapolated to all of them, and the time of the chains' check.
#   bash bench/archive/archive_size.sh [orders] [invoices]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
SEED="${BENCH_SEED:-20240401}"
DATA="$ROOT/bench/data"
BUILD="$ROOT/build"
cmake --build "$BUILD" --target quorvel_archive_size quorvel_generate_data -j "${JOBS:-3}" >/dev/null
dir="$DATA/seed-$SEED/orders-200000"
if [ ! -f "$dir/quorvel.db" ]; then
    "$BUILD/bench/quorvel_generate_data" --out "$dir.tmp" --seed "$SEED" --orders 200000 --force >&2
    rm -rf "$dir" && mv "$dir.tmp" "$dir"
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$dir/quorvel.db" "$work/quorvel.db"
echo "$(nproc) cores, commit $(git -C "$ROOT" rev-parse --short HEAD 2>/dev/null || echo unknown)"
"$BUILD/bench/quorvel_archive_size" --db "$work/quorvel.db" --orders "${1:-2000}" --invoices "${2:-1250}"
