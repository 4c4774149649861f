#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks for building, running and testing
# Velkor. Safe to run again: it only installs packages that are missing and runs
# `npm ci` only when ui/node_modules is out of date with the lock file.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")

mapfile -t wanted < <(grep -vE '^\s*(#|$)' "$here/apt-packages.txt")
missing=()
for pkg in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done
sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  $sudo_cmd apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The machine image ships Node.js 20 with npm 11; fall back to Debian's only when absent.
if ! command -v node >/dev/null 2>&1; then
  DEBIAN_FRONTEND=noninteractive ${sudo_cmd:-} apt-get install -y -q nodejs npm
fi
if [ -f "$root/ui/package-lock.json" ]; then
  stamp="$root/ui/node_modules/.velkor-lock"
  if [ ! -f "$stamp" ] || ! cmp -s "$root/ui/package-lock.json" "$stamp"; then
    (cd "$root/ui" && npm ci --no-audit --no-fund)
    cp "$root/ui/package-lock.json" "$stamp"
  fi
fi
if [ -f "$root/tests/e2e/package-lock.json" ]; then
  stamp="$root/tests/e2e/node_modules/.velkor-lock"
  if [ ! -f "$stamp" ] || ! cmp -s "$root/tests/e2e/package-lock.json" "$stamp"; then
    (cd "$root/tests/e2e" && npm ci --no-audit --no-fund)
    cp "$root/tests/e2e/package-lock.json" "$stamp"
  fi
fi
