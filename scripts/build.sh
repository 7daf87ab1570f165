#!/usr/bin/env bash
# Configures and builds Lodra into BUILD_DIR (default: build/ in the clone).
# Extra arguments go to cmake's configure step.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
# The compile cache lives outside the clone: a shared one for root (and CI),
# the user's own otherwise.
if [ -z "${CCACHE_DIR:-}" ]; then
  if [ "$(id -u)" = 0 ]; then CCACHE_DIR=/var/cache/lodra-ccache; else CCACHE_DIR="${XDG_CACHE_HOME:-$HOME/.cache}/lodra-ccache"; fi
fi
export CCACHE_DIR
mkdir -p "$CCACHE_DIR"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
# BUILD_JOBS limits parallel compiles (default: one per core).
cmake --build "$build" -j "${BUILD_JOBS:-$(nproc)}"
