#!/usr/bin/env bash
# Sets up, builds and runs every test: the C++ tests under AddressSanitizer
# and UndefinedBehaviorSanitizer, then the suites of scripts/test.d (front
# end, reliability, fuzzing, ThreadSanitizer). Ends with one summary line.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$ROOT/scripts/setup.sh" test

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:halt_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

passed=0
failed=0
failed_names=()
ctest_log="$(mktemp)"
trap 'rm -f "$ctest_log"' EXIT

set +e
(cd "$ROOT/build-asan" && ctest --output-on-failure -j "$(nproc)") 2>&1 | tee "$ctest_log"
ctest_status=${PIPESTATUS[0]}
set -e
total=$(sed -nE 's/.* tests passed, ([0-9]+) tests failed out of ([0-9]+).*/\2/p' "$ctest_log" | tail -1)
bad=$(sed -nE 's/.* tests passed, ([0-9]+) tests failed out of ([0-9]+).*/\1/p' "$ctest_log" | tail -1)
if [ -z "$total" ]; then
    failed=$((failed + 1)); failed_names+=("ctest")
else
    passed=$((passed + total - bad)); failed=$((failed + bad))
    [ "$ctest_status" -eq 0 ] || [ "$bad" -gt 0 ] || { failed=$((failed + 1)); failed_names+=("ctest"); }
fi

# Each extra suite counts as one test in the summary; its own output shows its cases.
for extra in "$ROOT"/scripts/test.d/*.sh; do
    [ -e "$extra" ] || continue
    name="$(basename "$extra" .sh)"
    echo "== $name"
    if bash "$extra"; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1)); failed_names+=("$name")
    fi
done

[ ${#failed_names[@]} -eq 0 ] || echo "failed suites: ${failed_names[*]}"
echo "tests: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
