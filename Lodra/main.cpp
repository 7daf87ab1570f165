// The `lodra` program: sets up the environment the application reads once
// at load time, then opens the application's library and runs it. Nothing
// here links Qt: Debian's Qt Core brings libgomp with it, and libgomp reads
// how its threads wait when it is loaded (see Nerova/core/thread_waits.h).
// Opening the application only after that is set spares a second start of
// the program. malloc's heaps are capped as early, before any thread starts
// (see Nerova/core/malloc_arenas.h).
#include "Lodra/app_entry.h"
#include "Nerova/core/malloc_arenas.h"
#include "Nerova/core/thread_waits.h"

#include <dlfcn.h>

#include <cstdio>

int main(int argc, char* argv[])
{
    nerova::preferPassiveThreadWaits(argv);
    nerova::capMallocArenas();
    // Found through this program's run path, beside libnerova.so.
    void* app = ::dlopen(LODRA_APP_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
    auto* entry = app ? reinterpret_cast<int (*)(int, char**)>(::dlsym(app, LODRA_APP_ENTRY)) : nullptr;
    if (!entry) {
        const char* why = ::dlerror();
        std::fprintf(stderr, "lodra: cannot start the application: %s\n", why ? why : LODRA_APP_LIBRARY);
        return 1;
    }
    return entry(argc, argv);
}
