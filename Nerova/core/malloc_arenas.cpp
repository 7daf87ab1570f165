#include "Nerova/core/malloc_arenas.h"

#include <malloc.h>

#include <cstdlib>
#include <string_view>

namespace nerova {
namespace {

// Whether the user set a malloc setting of their own: through its
// environment variable, or as a tunable in GLIBC_TUNABLES
// ("glibc.malloc.arena_max=4:glibc.malloc.trim_threshold=0").
bool setByTheUser(const char* variable, std::string_view tunable)
{
    if (std::getenv(variable))
        return true;
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    if (!tunables)
        return false;
    std::string_view rest(tunables);
    while (!rest.empty()) {
        const size_t end = rest.find(':');
        const std::string_view item = rest.substr(0, end);
        if (item.size() > tunable.size() && item.starts_with(tunable) && item[tunable.size()] == '=')
            return true;
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    return false;
}

} // namespace

bool capMallocArenas()
{
    if (setByTheUser("MALLOC_ARENA_MAX", "glibc.malloc.arena_max"))
        return false;
    return ::mallopt(M_ARENA_MAX, 2) == 1;
}

bool capMallocTrimThreshold()
{
    if (setByTheUser("MALLOC_TRIM_THRESHOLD_", "glibc.malloc.trim_threshold"))
        return false;
    return ::mallopt(M_TRIM_THRESHOLD, mallocTrimThresholdBytes) == 1;
}

MallocSetUp setUpMallocAsTheProgramDoes()
{
    MallocSetUp done;
    done.arenasCapped = capMallocArenas();
    done.trimThresholdSet = capMallocTrimThreshold();
    return done;
}

} // namespace nerova
