# Sourced by the in-process benches: builds the bench tool named by $1 and the
# data generator, makes the full bench file once (200,000 orders, seed
# $BENCH_SEED), and leaves a fresh copy of it at "$work/quorvel.db" for this
# run alone, removed on exit. Expects ROOT to be set.
SEED="${BENCH_SEED:-20240401}"
BUILD="$ROOT/build"
"$ROOT/scripts/setup.sh" bench
cmake --build "$BUILD" --target "$1" quorvel_generate_data -j "${JOBS:-$(nproc)}" >/dev/null
full="$ROOT/bench/data/seed-$SEED/orders-200000"
if [ ! -f "$full/quorvel.db" ]; then
    "$BUILD/bench/quorvel_generate_data" --out "$full.tmp" --seed "$SEED" --orders 200000 --force >&2
    rm -rf "$full" && mv "$full.tmp" "$full"
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$full/quorvel.db" "$work/quorvel.db"
echo "$(nproc) cores, commit $(git -C "$ROOT" rev-parse --short HEAD 2>/dev/null || echo unknown)"
