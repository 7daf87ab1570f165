// A process of its own for each look at what the loader maps with a
// library, for the loader reads LD_LIBRARY_PATH, and the working folder
// counts, as a process starts (library_search_test.cpp starts it).
//
//   library_search_probe check <library>
//     what the library check says: "found <file>", "unchecked <name>",
//     "fault <kind> <file>" (the file empty when there is none)
//   library_search_probe load <library>
//     what the loader does: "error <its words>" when dlopen fails, "signal"
//     when mapping it ends in one, then "mapped <file>" for each file mapped
#include "Nerova/core/needed_libraries.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

void say(const char* text)
{
    std::size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t wrote = ::write(STDOUT_FILENO, text, left);
        if (wrote <= 0)
            return;
        text += wrote;
        left -= static_cast<std::size_t>(wrote);
    }
}

// Each mapped file's path, from /proc/self/maps: a line's path starts at
// its first '/'. Async-signal-safe: it ends a SIGBUS of a library cut short.
void sayMapped()
{
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    static char buffer[1 << 16];
    static char line[8192];
    std::size_t length = 0;
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        for (ssize_t i = 0; i < got; ++i) {
            if (buffer[i] != '\n') {
                if (length + 1 < sizeof line)
                    line[length++] = buffer[i];
                continue;
            }
            line[length] = '\0';
            if (const char* path = std::strchr(line, '/')) {
                say("mapped ");
                say(path);
                say("\n");
            }
            length = 0;
        }
    }
    ::close(fd);
}

void onSignal(int)
{
    say("signal\n");
    sayMapped();
    ::_exit(3);
}

int check(const char* library)
{
    const nerova::NeededLibraries needed = nerova::neededLibraries(library);
    for (const nerova::NeededLibrary& found : needed.found)
        std::printf("found %s\n", found.file.c_str());
    for (const std::string& name : needed.unchecked)
        std::printf("unchecked %s\n", name.c_str());
    if (needed.fault) {
        std::printf("fault %s %s\n", std::string(nerova::moduleFaultName(needed.fault->fault)).c_str(),
                    needed.faultFile.c_str());
    }
    return 0;
}

int load(const char* library)
{
    struct sigaction action {};
    action.sa_handler = onSignal;
    ::sigaction(SIGBUS, &action, nullptr);
    ::sigaction(SIGSEGV, &action, nullptr);
    if (!::dlopen(library, RTLD_NOW | RTLD_LOCAL)) {
        const char* why = ::dlerror();
        say("error ");
        say(why ? why : "");
        say("\n");
    }
    sayMapped();
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc == 3 && std::strcmp(argv[1], "check") == 0)
        return check(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "load") == 0)
        return load(argv[2]);
    std::fprintf(stderr, "usage: library_search_probe check|load <library>\n");
    return 2;
}
