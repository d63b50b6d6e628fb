#!/usr/bin/env bash
# Packs the built Windows program with the front end: the installer
# (quorvel-setup-<version>.exe) and a zip of the same files, in <out>/dist.
#   package.sh <build folder holding quorvel.exe> <out folder>
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="$(cd "$1" && pwd)"
mkdir -p "$2"
OUT="$(cd "$2" && pwd)"
VERSION="${QUORVEL_VERSION:-$(node -p "require('$ROOT/frontend/package.json').version")}"
STAGE="$OUT/stage/Quorvel"
DIST="$OUT/dist"

[ -f "$BUILD/quorvel.exe" ] || { echo "package: $BUILD/quorvel.exe is missing" >&2; exit 1; }
[ -f "$ROOT/backend/static/index.html" ] || { echo "package: the front end is not built" >&2; exit 1; }

# The layout the program expects: the front end in backend\static beside it.
rm -rf "$OUT/stage"
mkdir -p "$STAGE/backend" "$DIST"
cp "$BUILD/quorvel.exe" "$STAGE/"
x86_64-w64-mingw32-strip "$STAGE/quorvel.exe"
cp -R "$ROOT/backend/static" "$STAGE/backend/static"

# Only the system's DLLs may be needed beside the program.
allowed='^(kernel32|user32|shell32|ole32|ws2_32|bcrypt|advapi32|msvcrt|api-ms-win-.*|ucrtbase|shlwapi|crypt32|rpcrt4|gdi32)\.dll$'
while read -r dll; do
    if ! echo "$dll" | tr 'A-Z' 'a-z' | grep -Eq "$allowed"; then
        echo "package: quorvel.exe needs $dll, which Windows does not have" >&2
        exit 1
    fi
done < <(x86_64-w64-mingw32-objdump -p "$STAGE/quorvel.exe" | sed -n 's/^\s*DLL Name: //p')

installer="$DIST/quorvel-setup-$VERSION.exe"
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$VERSION" -DSTAGE="$STAGE" -DOUTFILE="$installer" \
    "$ROOT/scripts/windows/installer.nsi"

archive="$DIST/quorvel-$VERSION-windows-x64.zip"
rm -f "$archive"
(cd "$OUT/stage" && zip -qr -X "$archive" Quorvel)
echo "package: $installer"
echo "package: $archive"
