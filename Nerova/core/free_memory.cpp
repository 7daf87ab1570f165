#include "Nerova/core/free_memory.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>

namespace nerova {
namespace {

// The heap's free top that is kept rather than returned: glibc's default
// trim threshold, now fixed.
constexpr int trimThreshold = 128 * 1024;

bool tunableSet(const char* name)
{
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    return tunables && std::strstr(tunables, name);
}

} // namespace

void boundFreeMemory()
{
    if (std::getenv("MALLOC_TRIM_THRESHOLD_") || tunableSet("glibc.malloc.trim_threshold"))
        return;
    mallopt(M_TRIM_THRESHOLD, trimThreshold);
}

} // namespace nerova
