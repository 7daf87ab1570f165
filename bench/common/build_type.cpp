// Linked into every benchmark program: its first line of output names the
// build it was compiled in, since speed figures only mean something for the
// optimised build the product ships (the debug-info build's ggml variants are
// some 30 % slower).
#include <cstdio>
#include <cstring>

namespace {

const bool announced = [] {
    std::printf("build: %s\n", LODRA_BENCH_BUILD_TYPE);
    if (std::strcmp(LODRA_BENCH_BUILD_TYPE, "Release") != 0)
        std::printf("  (speed figures come from the Release build: BUILD_DIR=build-release BUILD_TYPE=Release "
                    "scripts/build.sh -DLODRA_BUILD_BENCH=ON)\n");
    std::fflush(stdout);
    return true;
}();

} // namespace
