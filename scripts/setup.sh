#!/usr/bin/env bash
# Installs what the project needs from Debian's archive (and npm for the front
# end), then configures and builds.
#   scripts/setup.sh            the server: build/quorvel and the front end
#   scripts/setup.sh test       also the sanitizer build of the tests (build-asan/)
#   scripts/setup.sh bench      also the load tools
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
MODE="${1:-run}"
JOBS="${JOBS:-$(nproc)}"

SERVER_PACKAGES=(build-essential cmake pkg-config libcpp-httplib-dev nlohmann-json3-dev libsqlite3-dev
                 libssl-dev libfmt-dev libicu-dev zlib1g-dev libminizip-dev sqlite3 libgtest-dev tzdata python3-yaml)
TEST_PACKAGES=(clang libclang-rt-14-dev chromium fonts-ipaexfont python3)
# The spreadsheet check of the CSV exports (about 300 MB): only when asked for
# with QUORVEL_SPREADSHEET_CHECK=1; without it that test is skipped.
SPREADSHEET_PACKAGES=(libreoffice-calc-nogui)
BENCH_PACKAGES=(wrk)

# shellcheck source=lib/packages.sh
. "$ROOT/scripts/lib/packages.sh"

install_packages "${SERVER_PACKAGES[@]}"
case "$MODE" in
    test)
        install_packages "${TEST_PACKAGES[@]}"
        if [ "${QUORVEL_SPREADSHEET_CHECK:-0}" = 1 ]; then install_packages "${SPREADSHEET_PACKAGES[@]}"; fi
        ;;
    bench) install_packages "${BENCH_PACKAGES[@]}" ;;
esac

# The front end, built into backend/static (generated, not committed).
if [ -f "$ROOT/frontend/package.json" ]; then
    build_frontend "$ROOT/frontend"
elif [ ! -f "$ROOT/backend/static/index.html" ]; then
    mkdir -p "$ROOT/backend/static"
    cp -R "$ROOT/backend/placeholder_static/." "$ROOT/backend/static/"
fi

cmake -S "$ROOT" -B "$ROOT/build" -DCMAKE_BUILD_TYPE=Release -DQUORVEL_TESTS=OFF >/dev/null
cmake --build "$ROOT/build" -j "$JOBS"

if [ "$MODE" = test ]; then
    cmake -S "$ROOT" -B "$ROOT/build-asan" -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_SANITIZE=ON -DQUORVEL_WERROR=ON >/dev/null
    cmake --build "$ROOT/build-asan" -j "$JOBS"
fi
