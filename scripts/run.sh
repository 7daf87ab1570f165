#!/usr/bin/env bash
# Sets up, builds and launches Lodra. Arguments go to the application.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build-release}"
# Set-up installs packages: as root, or through sudo.
if [ "$(id -u)" = 0 ]; then "$root/scripts/setup.sh"; else sudo "$root/scripts/setup.sh"; fi
BUILD_DIR="$build" BUILD_TYPE="${BUILD_TYPE:-Release}" "$root/scripts/build.sh" -DLODRA_BUILD_TESTS=OFF

# The program runs as a process of its own rather than in place of this
# script, so its start time (what -lodraReportFirstFrame measures from) is its
# own and not the set-up's and the build's. Signals reach it through here.
"$build/Lodra/lodra" "$@" &
app=$!
for sig in TERM INT HUP; do
  trap 'kill -s '"$sig"' "$app" 2>/dev/null || true' "$sig"
done
while :; do
  status=0
  wait "$app" || status=$?
  kill -0 "$app" 2>/dev/null || break
done
exit "$status"
