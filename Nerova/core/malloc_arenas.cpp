#include "Nerova/core/malloc_arenas.h"

#include <malloc.h>

#include <cstdlib>

namespace nerova {

bool capMallocArenas()
{
    if (std::getenv("MALLOC_ARENA_MAX"))
        return false;
    return ::mallopt(M_ARENA_MAX, 2) == 1;
}

} // namespace nerova
