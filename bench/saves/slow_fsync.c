// A slow disk for the benchmarks, loaded with LD_PRELOAD: every fsync and
// fdatasync first sleeps SLOW_FSYNC_MS milliseconds (default 50), then runs.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <time.h>

static void pause_for_disk(void)
{
    const char* text = getenv("SLOW_FSYNC_MS");
    const long ms = text ? atol(text) : 50;
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0) {
    }
}

int fsync(int fd)
{
    static int (*real)(int) = 0;
    if (!real)
        real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    pause_for_disk();
    return real(fd);
}

int fdatasync(int fd)
{
    static int (*real)(int) = 0;
    if (!real)
        real = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
    pause_for_disk();
    return real(fd);
}
