#!/usr/bin/env bash
# Sets up, builds and launches Lodra. Arguments go to the application.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build-release}"
# Set-up installs packages: as root, or through sudo.
if [ "$(id -u)" = 0 ]; then "$root/scripts/setup.sh"; else sudo "$root/scripts/setup.sh"; fi
BUILD_DIR="$build" BUILD_TYPE="${BUILD_TYPE:-Release}" "$root/scripts/build.sh" -DLODRA_BUILD_TESTS=OFF
exec "$build/Lodra/lodra" "$@"
