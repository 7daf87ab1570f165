#include "Nerova/core/thread_waits.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>

namespace nerova {

void preferPassiveThreadWaits(char* argv[])
{
    if (std::getenv("OMP_WAIT_POLICY") || std::getenv("GOMP_SPINCOUNT"))
        return;
    setenv("OMP_WAIT_POLICY", "PASSIVE", 0);
    void* gomp = dlopen("libgomp.so.1", RTLD_LAZY | RTLD_NOLOAD);
    if (!gomp)
        return; // read when the engines load it
    dlclose(gomp);
    // Loaded before main(): its settings are read. Once more with the
    // variable set (this time the environment says how to wait).
    execv("/proc/self/exe", argv);
}

} // namespace nerova
