#!/usr/bin/env bash
# Configures and builds Lodra into BUILD_DIR (default: build/ in the clone).
# Extra arguments go to cmake's configure step.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
export CCACHE_DIR="${CCACHE_DIR:-/var/cache/lodra-ccache}"
mkdir -p "$CCACHE_DIR"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
# Two cores on CI: fixed parallelism keeps memory in bounds.
cmake --build "$build" -j "${BUILD_JOBS:-$(nproc)}"
