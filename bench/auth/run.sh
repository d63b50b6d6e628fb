#!/usr/bin/env bash
# Cost of access control: the time of one login (dominated by one PBKDF2 of
# the stored iteration count) and requests per second of a public path
# against a guarded one, each with 8 concurrent keep-alive clients.
# Only loopback traffic; every run is bounded in time. Needs wrk and python3.
#
#   bash bench/auth/run.sh [seconds per wrk run, default 10]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
SECONDS_PER_RUN="${1:-10}"
BUILD="$ROOT/build-release"
PIN="5173"

cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j 6 --target quorvel >/dev/null

DATA="$(mktemp -d)"
PORT="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
QUORVEL_DATA_DIR="$DATA" QUORVEL_HOST=127.0.0.1 QUORVEL_PORT="$PORT" QUORVEL_INITIAL_PIN="$PIN" \
    "$BUILD/quorvel" >"$DATA/server.log" 2>&1 &
SERVER=$!
trap 'kill "$SERVER" 2>/dev/null || true; wait "$SERVER" 2>/dev/null || true; rm -rf "$DATA"' EXIT
BASE="http://127.0.0.1:$PORT"
python3 - "$BASE" <<'PY'
import sys, time, urllib.request
for _ in range(100):
    try:
        urllib.request.urlopen(sys.argv[1] + "/api/health", timeout=1)
        break
    except OSError:
        time.sleep(0.1)
PY

echo "== PBKDF2-HMAC-SHA256, 200000 iterations, 32-byte key (the library alone)"
python3 - <<'PY'
import hashlib, os, statistics, time
salt = os.urandom(16)
runs = []
for _ in range(10):
    t = time.perf_counter()
    hashlib.pbkdf2_hmac("sha256", b"5173", salt, 200000, 32)
    runs.append(time.perf_counter() - t)
print(f"median {statistics.median(runs) * 1000:.1f} ms, min {min(runs) * 1000:.1f} ms over {len(runs)} runs")
PY

echo "== POST /api/auth/login, whole request (10 sequential logins)"
TOKEN="$(python3 - "$BASE" "$PIN" <<'PY'
import json, statistics, sys, time, urllib.request
base, pin = sys.argv[1], sys.argv[2]
runs, token = [], ""
for _ in range(10):
    req = urllib.request.Request(base + "/api/auth/login", data=json.dumps({"user_id": 1, "pin": pin}).encode(),
                                 headers={"Content-Type": "application/json"})
    t = time.perf_counter()
    with urllib.request.urlopen(req, timeout=10) as r:
        token = json.load(r)["token"]
    runs.append(time.perf_counter() - t)
print(f"median {statistics.median(runs) * 1000:.1f} ms, min {min(runs) * 1000:.1f} ms", file=sys.stderr)
print(token)
PY
)"

run_wrk() {
    echo "== $1"
    shift
    wrk -t 4 -c 8 -d "${SECONDS_PER_RUN}s" --latency "$@" | grep -E 'Requests/sec|Latency|50%|99%|Non-2xx'
}
run_wrk "GET /api/health (public)" "$BASE/api/health"
run_wrk "GET /api/operation-logs?limit=1 (guarded, one small query)" -H "X-Session-Token: $TOKEN" \
    "$BASE/api/operation-logs?limit=1"
run_wrk "GET /api/nonexistent (guarded, no handler: guard plus a 404)" -H "X-Session-Token: $TOKEN" \
    "$BASE/api/nonexistent"
run_wrk "GET /api/health/x without a token (the guard's refusal)" "$BASE/api/health/x"
