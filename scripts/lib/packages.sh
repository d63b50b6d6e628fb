# Sourced by the set-up and the Windows build: Debian packages installed when
# missing, and the front end built into backend/static.
# shellcheck shell=bash

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

# Installs those of the named packages that are not installed yet.
install_packages() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "$(basename "$0" .sh): installing ${missing[*]}"
        as_root apt-get update -qq
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
}

# The front end of folder $1 (generated into backend/static, not committed);
# its packages are installed again only when the lock file is newer.
build_frontend() {
    command -v node >/dev/null && command -v npm >/dev/null || install_packages nodejs npm
    (cd "$1" && { [ -d node_modules ] && [ node_modules -nt package-lock.json ] || npm ci --no-audit --no-fund; } \
        && npm run build)
    build_api_reference "$1/../api"
}

# The API's package of folder $1: the contract test's validator and the
# reference page's renderer, which goes beside the front end's files (the
# front end's build empties that folder, so this comes after it).
build_api_reference() {
    (cd "$1" && { [ -d node_modules ] && [ node_modules -nt package-lock.json ] || npm ci --no-audit --no-fund; } \
        && node reference/install.mjs)
}
