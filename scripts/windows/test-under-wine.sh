#!/usr/bin/env bash
# The Windows program's tests under Wine, on this Linux machine:
#   1. the CTest suite built for Windows (build-windows/build);
#   2. the end-to-end browser tests once, against the Windows server;
#   3. the installer: silent install, the installed program answers and makes
#      its database in the per-user folder, the uninstaller leaves that folder.
#   test-under-wine.sh <out folder, default build-windows>
# QUORVEL_WINE_TESTS: a CTest -R pattern to run a part of the suite (CI on a
# small machine); unset runs all of it. QUORVEL_WINE_TIME_LIMIT: seconds the
# CTest part may take (default 1800). Wine runs in a prefix of its own
# (WINEPREFIX, default <out>/wine), made on first use.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
OUT="${1:-$ROOT/build-windows}"
mkdir -p "$OUT" && OUT="$(cd "$OUT" && pwd)"  # Wine needs an absolute prefix
JOBS="${JOBS:-$(nproc)}"
LIMIT="${QUORVEL_WINE_TIME_LIMIT:-1800}"
export WINEPREFIX="${WINEPREFIX:-$OUT/wine}"
export WINEDEBUG=-all WINEARCH=win64
# No desktop integration or Gecko/Mono prompts in a headless prefix.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

started=$(date +%s)
elapsed() { echo $(( $(date +%s) - started ))s; }

if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "wine: making the prefix $WINEPREFIX"
    wineboot -i >/dev/null 2>&1 || true
    wineserver -w
fi
# The Wine server and its services are started here, before any test: a test
# program that started them would hand them its output pipe, and CTest would
# wait for that pipe until the very end. They stop a minute after the last
# program of the prefix.
wineserver -p60
wine cmd /c exit >/dev/null 2>&1 || true
# The browser the packaged program asks for must not open on this machine:
# Wine hands the address to its browser list, and at times to xdg-open, which
# runs $BROWSER first.
export BROWSER=true
wine reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /d quorvel-no-browser /f >/dev/null 2>&1

failed=()

# 1. The CTest suite. Test discovery also runs through the emulator.
echo "wine: CTest suite ${QUORVEL_WINE_TESTS:+(tests matching $QUORVEL_WINE_TESTS)}"
ctest_args=(--test-dir "$OUT/build" -j "$JOBS" --timeout 600 --output-on-failure)
[ -n "${QUORVEL_WINE_TESTS:-}" ] && ctest_args+=(-R "$QUORVEL_WINE_TESTS")
if timeout --kill-after=30 "$LIMIT" ctest "${ctest_args[@]}" >"$OUT/wine-ctest.log" 2>&1; then
    grep -E "tests passed|Total Test time" "$OUT/wine-ctest.log"
else
    grep -E "tests passed|Total Test time|Failed|\(Timeout\)" "$OUT/wine-ctest.log" | tail -30 || true
    echo "wine: CTest failed or ran out of time ($LIMIT s); the log is $OUT/wine-ctest.log"
    failed+=(ctest)
fi
echo "wine: CTest done at $(elapsed)"

# 2. The browser tests against the Windows server (the development form, so
#    that each test run has its own data folder).
if [ -z "${QUORVEL_WINE_SKIP_E2E:-}" ]; then
    echo "wine: end-to-end browser tests"
    if (cd "$ROOT/frontend" && QUORVEL_BINARY="$OUT/build/quorvel.exe" QUORVEL_BINARY_RUNNER=wine \
            timeout --kill-after=30 1200 node --test e2e/app.test.mjs e2e/documents.test.mjs e2e/work.test.mjs \
                e2e/analysis.test.mjs e2e/two-tabs.test.mjs e2e/screens.test.mjs e2e/paper.test.mjs e2e/reference.test.mjs e2e/archive.test.mjs e2e/receivables.test.mjs) >"$OUT/wine-e2e.log" 2>&1; then
        grep -E "^# (pass|fail)" "$OUT/wine-e2e.log" || true
    else
        grep -E "^# (pass|fail)|^not ok" "$OUT/wine-e2e.log" | tail -20 || true
        echo "wine: end-to-end tests failed; the log is $OUT/wine-e2e.log"
        failed+=(e2e)
    fi
    echo "wine: end-to-end done at $(elapsed)"
fi

# 2b. The API's contract against the Windows server: the same document and
#     route table as the Linux build's.
echo "wine: API contract"
if QUORVEL_BINARY="$OUT/build/quorvel.exe" QUORVEL_BINARY_RUNNER=wine \
        timeout --kill-after=30 600 node "$ROOT/tests/contract/run.mjs" >"$OUT/wine-contract.log" 2>&1; then
    grep -E "^contract: [0-9]+ routes|^contract: passed" "$OUT/wine-contract.log" || true
else
    grep -E "^contract:|FAIL" "$OUT/wine-contract.log" | tail -20 || true
    echo "wine: API contract failed; the log is $OUT/wine-contract.log"
    failed+=(contract)
fi
echo "wine: API contract done at $(elapsed)"

# 3. The installer.
if bash "$ROOT/scripts/windows/test-installer.sh" "$OUT"; then
    echo "wine: installer checks passed"
else
    failed+=(installer)
fi
echo "wine: all done in $(elapsed)"

if [ ${#failed[@]} -gt 0 ]; then
    echo "wine: FAILED: ${failed[*]}"
    exit 1
fi
