#!/usr/bin/env bash
# Sets up, builds and launches Lodra. Arguments go to the application.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
"$root/scripts/setup.sh"
BUILD_DIR="$build" BUILD_TYPE="${BUILD_TYPE:-Release}" "$root/scripts/build.sh" -DLODRA_BUILD_TESTS=OFF
exec "$build/Lodra/lodra" "$@"
