#!/usr/bin/env bash
# The administrator's own login while wrong PINs flood in from 60 loopback
# addresses, each sending as fast as it is answered: once for another user,
# once for ever new unknown user ids, once for the administrator (each flood
# from its own 60 addresses, and the administrator from an address of its
# own each time, so that no per-address limit carries over). Reports the
# administrator's login time (sequential) and the answers the flood got.
# Bounded in time; loopback only. Needs python3.
#
#   bash bench/auth/flood.sh [seconds per flood, default 10]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
SECONDS_PER_RUN="${1:-10}"
BUILD="${QUORVEL_BENCH_BUILD:-$ROOT/build-release}"
PIN="5173"

if [ ! -x "$BUILD/quorvel" ]; then
    cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DQUORVEL_TESTS=OFF >/dev/null
    cmake --build "$BUILD" -j 3 --target quorvel >/dev/null
fi

DATA="$(mktemp -d)"
PORT="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
QUORVEL_DATA_DIR="$DATA" QUORVEL_HOST=127.0.0.1 QUORVEL_PORT="$PORT" QUORVEL_INITIAL_PIN="$PIN" \
    "$BUILD/quorvel" >"$DATA/server.log" 2>&1 &
SERVER=$!
trap 'kill "$SERVER" 2>/dev/null || true; wait "$SERVER" 2>/dev/null || true; rm -rf "$DATA"' EXIT

python3 - "$PORT" "$PIN" "$SECONDS_PER_RUN" "$DATA/quorvel.db" <<'PY'
import http.client, json, sqlite3, statistics, sys, threading, time

port, pin, seconds, db = int(sys.argv[1]), sys.argv[2], float(sys.argv[3]), sys.argv[4]

def post(path, body, source="127.0.0.1", token=None):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=30, source_address=(source, 0))
    headers = {"Content-Type": "application/json"}
    if token:
        headers["X-Session-Token"] = token
    c.request("POST", path, json.dumps(body), headers)
    r = c.getresponse()
    data = r.read()
    c.close()
    return r.status, data

for _ in range(100):
    try:
        post("/api/auth/users", {})
        break
    except OSError:
        time.sleep(0.1)

# The administrator changes the initial PIN and adds one more user.
status, data = post("/api/auth/login", {"user_id": 1, "pin": pin})
token = json.loads(data)["token"]
post("/api/auth/change-pin", {"current_pin": pin, "new_pin": "8642"}, token=token)
status, data = post("/api/auth/login", {"user_id": 1, "pin": "8642"})
token = json.loads(data)["token"]
post("/api/users", {"username": "target", "display_name": "標的", "role": "user", "pin": "1357"}, token=token)

def admin_logins(source, n=10):
    runs, statuses = [], []
    for _ in range(n):
        t = time.perf_counter()
        s, _ = post("/api/auth/login", {"user_id": 1, "pin": "8642"}, source=source)
        runs.append(time.perf_counter() - t)
        statuses.append(s)
        time.sleep(0.2)
    return runs, statuses

def flood(target, phase):
    stop = time.monotonic() + seconds
    counts = {}
    lock = threading.Lock()
    def one(a):
        source = f"127.0.{phase}.{a}"
        n = 0
        while time.monotonic() < stop:
            user = target if target else 100000 + a * 100000 + n
            try:
                s, _ = post("/api/auth/login", {"user_id": user, "pin": "0000"}, source=source)
            except OSError:
                s = "error"
            n += 1
            with lock:
                counts[s] = counts.get(s, 0) + 1
    threads = [threading.Thread(target=one, args=(a,)) for a in range(2, 62)]
    for t in threads:
        t.start()
    time.sleep(0.5)
    runs, statuses = admin_logins(f"127.0.{phase}.200")
    for t in threads:
        t.join()
    return runs, statuses, counts

def entries():
    with sqlite3.connect(db) as c:
        return c.execute("SELECT COUNT(*) FROM operation_logs").fetchone()[0]

runs, statuses = admin_logins("127.0.9.1")
print(f"no flood: admin login median {statistics.median(runs) * 1000:.1f} ms, max {max(runs) * 1000:.1f} ms")
for phase, (name, target) in enumerate((("another user", 2), ("unknown user ids", None), ("the administrator", 1)), 1):
    before = entries()
    runs, statuses, counts = flood(target, phase)
    shown = ", ".join(f"{k}: {v}" for k, v in sorted(counts.items(), key=lambda kv: str(kv[0])))
    print(f"flood for {name}, {seconds:.0f} s from 60 addresses: answers {shown}; "
          f"operation-log entries {entries() - before}")
    print(f"  admin login median {statistics.median(runs) * 1000:.1f} ms, max {max(runs) * 1000:.1f} ms, "
          f"statuses {sorted(set(statuses))}")
PY
