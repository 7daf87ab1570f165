/* What the program under test asks of malloc: loaded into it with
 * LD_PRELOAD, it appends a line "<param> <value>" to the file
 * LODRA_MALLOPT_LOG names for every mallopt call the program makes, then
 * passes the call on to glibc. Without LODRA_MALLOPT_LOG it only passes the
 * calls on. Each line is one write to a file opened for appending, so the
 * lines of threads or of a process started again stay whole. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int mallopt(int param, int value)
{
    static int (*real)(int, int);
    if (!real)
        real = (int (*)(int, int))dlsym(RTLD_NEXT, "mallopt");
    const char* log = getenv("LODRA_MALLOPT_LOG");
    if (log && log[0]) {
        char line[64];
        const int length = snprintf(line, sizeof line, "%d %d\n", param, value);
        const int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd >= 0) {
            if (write(fd, line, (size_t)length) != length) {
                /* A line the disk did not take is missing from the log, and the test says so. */
            }
            close(fd);
        }
    }
    return real ? real(param, value) : 0;
}
