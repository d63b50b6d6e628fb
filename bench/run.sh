#!/usr/bin/env bash
# The endpoint benchmark in one command:
#   bash bench/run.sh
# builds the release server and the bench tools, generates the seeded data
# once (bench/data/, reused by later runs), starts the server on a fresh copy,
# measures every endpoint at concurrency 1 and 16, measures the default order
# list at 2000, 20000 and 200000 orders, prints the table and writes it to
# bench/results.md, then compares the folded product search with a plain
# scan of every product and adds that table.
#
# Settings: BENCH_SECONDS (per row, default 5), BENCH_SEED (default 20240401),
# BENCH_RESULTS (default bench/results.md), JOBS (build jobs).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SECONDS_PER_ROW="${BENCH_SECONDS:-5}"
SEED="${BENCH_SEED:-20240401}"
RESULTS="${BENCH_RESULTS:-$ROOT/bench/results.md}"
DATA="$ROOT/bench/data"

"$ROOT/scripts/setup.sh" bench
BUILD="$ROOT/build"
GEN="$BUILD/bench/quorvel_generate_data"
BENCH="$BUILD/bench/quorvel_bench"

# One pristine file per size; the runs work on copies because the save
# benchmarks add orders.
dataset() {
    local orders="$1" dir="$DATA/seed-$SEED/orders-$1"
    if [ ! -f "$dir/quorvel.db" ]; then
        "$GEN" --out "$dir.tmp" --seed "$SEED" --orders "$orders" --force >&2
        rm -rf "$dir" && mv "$dir.tmp" "$dir"
    fi
    local work="$DATA/work/orders-$orders"
    rm -rf "$work" && mkdir -p "$work"
    cp "$dir/quorvel.db" "$work/quorvel.db"
    echo "$work"
}

FULL="$(dataset 200000)"
SMALL="$(dataset 2000)"
MEDIUM="$(dataset 20000)"
# The growth rows need a file nobody has saved into; the main run's copy
# has bench orders added by then.
SCALE_FULL="$DATA/work/orders-200000-scale"
rm -rf "$SCALE_FULL" && mkdir -p "$SCALE_FULL" && cp "$DATA/seed-$SEED/orders-200000/quorvel.db" "$SCALE_FULL/"

LABEL="commit $(git -C "$ROOT" rev-parse --short HEAD 2>/dev/null || echo unknown), $(uname -sm)"
"$BENCH" --server "$BUILD/quorvel" --data "$FULL" --seconds "$SECONDS_PER_ROW" \
    --scale "$SMALL" --scale "$MEDIUM" --scale "$SCALE_FULL" --results "$RESULTS" --label "$LABEL"
# The folded product search against a plain scan, on a copy of its own.
COMPARE="$DATA/work/search-compare"
rm -rf "$COMPARE" && mkdir -p "$COMPARE" && cp "$DATA/seed-$SEED/orders-200000/quorvel.db" "$COMPARE/"
"$BUILD/bench/quorvel_search_compare" --db "$COMPARE/quorvel.db" --results "$RESULTS"
echo "results written to ${RESULTS#$ROOT/}"
