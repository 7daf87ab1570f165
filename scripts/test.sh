#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite. Extra arguments go to ctest
# (for example: scripts/test.sh -L fast).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"

# Set-up installs packages: as root, or through sudo.
if [ "$(id -u)" = 0 ]; then "$root/scripts/setup.sh"; else sudo "$root/scripts/setup.sh"; fi
BUILD_DIR="$build" "$root/scripts/build.sh"

# ThreadSanitizer over the concurrency primitives alone.
tsan="$build-tsan"
BUILD_DIR="$tsan" "$root/scripts/build.sh" -DLODRA_CORE_ONLY=ON \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread -g -O1" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" >/dev/null

status=0
(cd "$tsan" && TSAN_OPTIONS="halt_on_error=1" ctest --output-on-failure -j "$(nproc)") || status=1
(cd "$build" && "$root/scripts/test-env.sh" ctest --output-on-failure -j "$(nproc)" "$@") || status=1
exit $status
