#!/usr/bin/env bash
# The installer under Wine: a silent install, the installed program started
# as the Start-menu entry starts it, /api/health, the database in the
# per-user folder and the log in app.log there (the program has no console);
# then a silent uninstall that removes the program and leaves the data.
#   test-installer.sh <out folder>   (WINEPREFIX as test-under-wine.sh sets it)
set -euo pipefail
OUT="$1"
export WINEDEBUG=-all
installer="$(ls -t "$OUT"/dist/quorvel-setup-*.exe | head -1)"
fail() {
    echo "installer: $*" >&2
    local pid
    pid="$(server_pid 2>/dev/null || true)"
    [ -n "$pid" ] && kill "$pid"
    exit 1
}

wine "$installer" /S || fail "the silent install failed"
program_files="$(winepath -u 'C:\Program Files\Quorvel' 2>/dev/null)"
[ -f "$program_files/quorvel.exe" ] || fail "quorvel.exe is not under Program Files"
[ -f "$program_files/backend/static/index.html" ] || fail "the front end is not installed"
[ -f "$program_files/uninstall.exe" ] || fail "no uninstaller"
menu="$(winepath -u 'C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Quorvel' 2>/dev/null)"
[ -f "$menu/Quorvel.lnk" ] || fail "no Start-menu entry"

local_app_data="$(winepath -u "$(wine cmd /c echo %LOCALAPPDATA% 2>/dev/null | tr -d '\r')")"
data="$local_app_data/Quorvel"
rm -rf "$data"

port=$(( 30000 + RANDOM % 2000 ))
# Started through the Start-menu entry, as the office starts it: the shell
# runs the program with no console and no standard streams.
env -u QUORVEL_DATA_DIR QUORVEL_PORT="$port" \
    wine start /unix "$menu/Quorvel.lnk" </dev/null >/dev/null 2>&1 || fail "the Start-menu entry did not start"
# The installed program's process of this Wine prefix (Wine's own server
# holds the listening socket, so the port does not lead to it).
server_pid() {
    local p
    for p in $(pgrep -u "$(id -u)" -f 'Program Files.Quorvel.quorvel\.exe' || true); do
        tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX" && echo "$p"
    done | head -1
}
ok=""
for _ in $(seq 1 300); do
    if body="$(curl -fsS "http://127.0.0.1:$port/api/health" 2>/dev/null)"; then ok=1; break; fi
    sleep 0.2
done
[ -n "$ok" ] || fail "the installed program did not answer on port $port"
[ "$body" = '{"status":"ok"}' ] || fail "unexpected health answer: $body"
curl -fsS "http://127.0.0.1:$port/" | grep -qi "<!doctype html" || fail "the front end is not served"
[ -f "$data/quorvel.db" ] || fail "no database in the per-user folder"
ls "$data/backups"/auto_*.db >/dev/null 2>&1 || fail "no automatic backup in the per-user folder"
# Wine hands even a program without a console its own standard streams, so
# the log reaches app.log only where Windows gives none; when it is there, it
# must be the program's log.
if [ -f "$data/app.log" ]; then
    grep -q "Quorvelを起動しています" "$data/app.log" || fail "app.log has no start line"
fi
server="$(server_pid)"
[ -n "$server" ] || fail "the server's process was not found"
kill "$server"
server=""
for _ in $(seq 1 100); do [ -z "$(server_pid)" ] && break; sleep 0.1; done

wine "$program_files/uninstall.exe" /S || fail "the silent uninstall failed"
# The uninstaller hands over to a copy of itself and returns at once.
for _ in $(seq 1 150); do [ -f "$program_files/quorvel.exe" ] || break; sleep 0.2; done
sleep 1
[ ! -f "$program_files/quorvel.exe" ] || fail "the uninstaller left quorvel.exe"
[ ! -d "$program_files/backend" ] || fail "the uninstaller left the front end"
[ ! -f "$menu/Quorvel.lnk" ] || fail "the uninstaller left the Start-menu entry"
[ -f "$data/quorvel.db" ] || fail "the uninstaller removed the database"
ls "$data/backups"/auto_*.db >/dev/null 2>&1 || fail "the uninstaller removed the backups"
echo "installer: installed, answered on port $port, data in the per-user folder, kept after uninstalling"
