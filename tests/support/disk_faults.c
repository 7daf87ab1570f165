/* A disk that fails as the test says: loaded into the program under test
 * with LD_PRELOAD, it makes chosen calls on files under chosen folders fail
 * with a chosen errno, as a failing disk (EIO), a quota (EDQUOT) or anything
 * else would, while the real file system stays as it is.
 *
 * LODRA_DISK_FAULTS names a rules file, read again whenever it changes (so a
 * test turns faults on and off while the program runs: write the new rules
 * to another file and rename it over the old one). Each line:
 *
 *     <folder> <errno name> <call>[,<call>...]
 *
 * A call is "create" (opening a file for writing, or making one), "write"
 * (write, pwrite, writev), "flush" (fsync, fdatasync), "rename", "mkdir", or
 * "all". A call fails when the file it touches is the folder or inside it.
 * Lines that cannot be read are left out; no file, or an empty one, is a
 * healthy disk. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

enum { CALL_CREATE = 1, CALL_WRITE = 2, CALL_FLUSH = 4, CALL_RENAME = 8, CALL_MKDIR = 16, CALL_ALL = 31 };

struct rule {
    char folder[PATH_MAX];
    size_t length;
    int error;
    int calls;
};

enum { MAX_RULES = 16 };

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static struct rule rules[MAX_RULES];
static int ruleCount;
static struct timespec seenChange;
static off_t seenSize = -1;
static ino_t seenInode;

#define REAL(name) ((__typeof__(&name))real(#name))

static void* real(const char* name)
{
    return dlsym(RTLD_NEXT, name);
}

static const struct {
    const char* name;
    int value;
} errors[] = {
    {"EIO", EIO}, {"ENOSPC", ENOSPC}, {"EDQUOT", EDQUOT}, {"EROFS", EROFS},
    {"EACCES", EACCES}, {"EPERM", EPERM}, {"ENOMEM", ENOMEM}, {"EFBIG", EFBIG},
};

static int errorNamed(const char* name)
{
    for (size_t i = 0; i < sizeof errors / sizeof errors[0]; ++i)
        if (strcmp(errors[i].name, name) == 0)
            return errors[i].value;
    return 0;
}

static int callsNamed(char* list)
{
    int calls = 0;
    for (char* save = NULL, *word = strtok_r(list, ",", &save); word; word = strtok_r(NULL, ",", &save)) {
        if (strcmp(word, "create") == 0)
            calls |= CALL_CREATE;
        else if (strcmp(word, "write") == 0)
            calls |= CALL_WRITE;
        else if (strcmp(word, "flush") == 0)
            calls |= CALL_FLUSH;
        else if (strcmp(word, "rename") == 0)
            calls |= CALL_RENAME;
        else if (strcmp(word, "mkdir") == 0)
            calls |= CALL_MKDIR;
        else if (strcmp(word, "all") == 0)
            calls |= CALL_ALL;
    }
    return calls;
}

/* Reads the rules again if their file changed. Called with the lock held;
 * uses the real calls only. */
static void refreshRules(void)
{
    const char* file = getenv("LODRA_DISK_FAULTS");
    struct stat st;
    if (!file || stat(file, &st) != 0) {
        ruleCount = 0;
        seenSize = -1;
        return;
    }
    if (st.st_size == seenSize && st.st_ino == seenInode && st.st_mtim.tv_sec == seenChange.tv_sec
        && st.st_mtim.tv_nsec == seenChange.tv_nsec)
        return;
    seenSize = st.st_size;
    seenInode = st.st_ino;
    seenChange = st.st_mtim;
    ruleCount = 0;
    const int fd = REAL(open)(file, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    char text[8192];
    size_t have = 0;
    for (ssize_t n; have < sizeof text - 1 && (n = read(fd, text + have, sizeof text - 1 - have)) > 0;)
        have += (size_t)n;
    close(fd);
    text[have] = '\0';
    for (char* save = NULL, *line = strtok_r(text, "\n", &save); line && ruleCount < MAX_RULES;
         line = strtok_r(NULL, "\n", &save)) {
        char folder[PATH_MAX], error[32], calls[128];
        if (sscanf(line, "%4095s %31s %127s", folder, error, calls) != 3 || folder[0] != '/')
            continue;
        struct rule* r = &rules[ruleCount];
        r->error = errorNamed(error);
        r->calls = callsNamed(calls);
        if (!r->error || !r->calls)
            continue;
        r->length = strlen(folder);
        while (r->length > 1 && folder[r->length - 1] == '/')
            folder[--r->length] = '\0';
        memcpy(r->folder, folder, r->length + 1);
        ++ruleCount;
    }
}

/* The errno a call of this kind on this path fails with, or 0. */
static int faultFor(int call, const char* path)
{
    if (!path || path[0] != '/')
        return 0;
    int error = 0;
    pthread_mutex_lock(&lock);
    refreshRules();
    for (int i = 0; i < ruleCount && !error; ++i) {
        const struct rule* r = &rules[i];
        if ((r->calls & call) && strncmp(path, r->folder, r->length) == 0
            && (path[r->length] == '\0' || path[r->length] == '/' || r->length == 1))
            error = r->error;
    }
    pthread_mutex_unlock(&lock);
    return error;
}

static int anyRules(void)
{
    const char* file = getenv("LODRA_DISK_FAULTS");
    return file && file[0];
}

/* The path an open descriptor stands for, or "" when it has none. */
static void pathOfDescriptor(int fd, char* out)
{
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, out, PATH_MAX - 1);
    out[n > 0 ? n : 0] = '\0';
}

/* `name` as seen from the folder `dirfd`, whole. */
static void pathAt(int dirfd, const char* name, char* out)
{
    if (name[0] == '/') {
        snprintf(out, PATH_MAX, "%s", name);
        return;
    }
    char folder[PATH_MAX];
    if (dirfd == AT_FDCWD) {
        if (!getcwd(folder, sizeof folder))
            folder[0] = '\0';
    } else {
        pathOfDescriptor(dirfd, folder);
    }
    snprintf(out, PATH_MAX, "%.2040s/%.2040s", folder, name);
}

static int failsAt(int call, int dirfd, const char* name)
{
    if (!anyRules() || !name)
        return 0;
    char path[PATH_MAX];
    pathAt(dirfd, name, path);
    return faultFor(call, path);
}

static int failsOn(int call, int fd)
{
    if (!anyRules())
        return 0;
    char path[PATH_MAX];
    pathOfDescriptor(fd, path);
    return faultFor(call, path);
}

static int opensForWriting(int flags)
{
    return (flags & (O_CREAT | O_TRUNC)) || (flags & O_ACCMODE) != O_RDONLY;
}

#define FAIL_WITH(e) \
    do { \
        errno = (e); \
        return -1; \
    } while (0)

static mode_t modeOf(int flags, va_list args)
{
    return (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(args, int) : 0;
}

int open(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    int e;
    if (opensForWriting(flags) && (e = failsAt(CALL_CREATE, AT_FDCWD, path)))
        FAIL_WITH(e);
    return REAL(open)(path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    int e;
    if (opensForWriting(flags) && (e = failsAt(CALL_CREATE, AT_FDCWD, path)))
        FAIL_WITH(e);
    return REAL(open64)(path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    int e;
    if (opensForWriting(flags) && (e = failsAt(CALL_CREATE, dirfd, path)))
        FAIL_WITH(e);
    return REAL(openat)(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    int e;
    if (opensForWriting(flags) && (e = failsAt(CALL_CREATE, dirfd, path)))
        FAIL_WITH(e);
    return REAL(openat64)(dirfd, path, flags, mode);
}

int creat(const char* path, mode_t mode)
{
    int e;
    if ((e = failsAt(CALL_CREATE, AT_FDCWD, path)))
        FAIL_WITH(e);
    return REAL(creat)(path, mode);
}

int creat64(const char* path, mode_t mode)
{
    int e;
    if ((e = failsAt(CALL_CREATE, AT_FDCWD, path)))
        FAIL_WITH(e);
    return REAL(creat64)(path, mode);
}

ssize_t write(int fd, const void* bytes, size_t count)
{
    int e;
    if (fd > 2 && (e = failsOn(CALL_WRITE, fd)))
        FAIL_WITH(e);
    return REAL(write)(fd, bytes, count);
}

ssize_t pwrite(int fd, const void* bytes, size_t count, off_t offset)
{
    int e;
    if ((e = failsOn(CALL_WRITE, fd)))
        FAIL_WITH(e);
    return REAL(pwrite)(fd, bytes, count, offset);
}

ssize_t pwrite64(int fd, const void* bytes, size_t count, off64_t offset)
{
    int e;
    if ((e = failsOn(CALL_WRITE, fd)))
        FAIL_WITH(e);
    return REAL(pwrite64)(fd, bytes, count, offset);
}

ssize_t writev(int fd, const struct iovec* parts, int count)
{
    int e;
    if (fd > 2 && (e = failsOn(CALL_WRITE, fd)))
        FAIL_WITH(e);
    return REAL(writev)(fd, parts, count);
}

int fsync(int fd)
{
    int e;
    if ((e = failsOn(CALL_FLUSH, fd)))
        FAIL_WITH(e);
    return REAL(fsync)(fd);
}

int fdatasync(int fd)
{
    int e;
    if ((e = failsOn(CALL_FLUSH, fd)))
        FAIL_WITH(e);
    return REAL(fdatasync)(fd);
}

int rename(const char* from, const char* to)
{
    int e;
    if ((e = failsAt(CALL_RENAME, AT_FDCWD, to)) || (e = failsAt(CALL_RENAME, AT_FDCWD, from)))
        FAIL_WITH(e);
    return REAL(rename)(from, to);
}

int renameat(int fromFd, const char* from, int toFd, const char* to)
{
    int e;
    if ((e = failsAt(CALL_RENAME, toFd, to)) || (e = failsAt(CALL_RENAME, fromFd, from)))
        FAIL_WITH(e);
    return REAL(renameat)(fromFd, from, toFd, to);
}

int renameat2(int fromFd, const char* from, int toFd, const char* to, unsigned int flags)
{
    int e;
    if ((e = failsAt(CALL_RENAME, toFd, to)) || (e = failsAt(CALL_RENAME, fromFd, from)))
        FAIL_WITH(e);
    return REAL(renameat2)(fromFd, from, toFd, to, flags);
}

int mkdir(const char* path, mode_t mode)
{
    int e;
    if ((e = failsAt(CALL_MKDIR, AT_FDCWD, path)))
        FAIL_WITH(e);
    return REAL(mkdir)(path, mode);
}

int mkdirat(int dirfd, const char* path, mode_t mode)
{
    int e;
    if ((e = failsAt(CALL_MKDIR, dirfd, path)))
        FAIL_WITH(e);
    return REAL(mkdirat)(dirfd, path, mode);
}
