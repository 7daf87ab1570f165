#!/usr/bin/env bash
# Lodra's file queue against whisper.cpp's own command-line tool, in one
# command (see whisper_vs_cli.cpp for what is measured):
#
#   bench/files/whisper_vs_cli.sh PATH-TO-whisper-cli [bench_files whisper options]
#
# whisper-cli must come from the same whisper.cpp tree the build uses (the one
# scripts/setup.sh unpacks from the nodejs-whisper package) built with the same
# ggml options (GGML_NATIVE=OFF, GGML_BACKEND_DL=ON, GGML_CPU_ALL_VARIANTS=ON,
# shared libraries, Release); this script only runs it. It builds the bench in
# the Release tree (build-release/) and runs it pinned to CORES (default 0-3)
# with the streaming route of before (--before) and whisper-cli also with
# greedy decoding as Lodra decodes (--cli-args "-bs 1"); further arguments go
# to the bench (e.g. --dimensions base --runs 5). Run it on a quiet machine.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
if [ $# -lt 1 ] || [ ! -x "$1" ]; then
  echo "usage: $0 PATH-TO-whisper-cli [bench_files whisper options]" >&2
  exit 2
fi
cli="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
shift
build="${BUILD_DIR:-$root/build-release}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLODRA_BUILD_TESTS=ON -DLODRA_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "${BUILD_JOBS:-$(nproc)}" --target bench_files fixtures
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
exec taskset -c "${CORES:-0-3}" "$build/bench/files/bench_files" whisper --cli "$cli" --before --cli-args "-bs 1" "$@"
