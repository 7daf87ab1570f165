// The program caps malloc's heaps at two before any thread starts, unless
// the user's own MALLOC_ARENA_MAX says otherwise. Each case runs a fresh
// process (malloc_arenas_probe): the heaps a process made stay made.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace {

std::string probe(const std::string& environment, const char* argument)
{
    const std::string command = "env -u MALLOC_ARENA_MAX " + environment + " '" MALLOC_ARENAS_PROBE "' " + argument;
    FILE* out = ::popen(command.c_str(), "r");
    if (!out)
        return "cannot run the probe";
    std::string text;
    std::array<char, 128> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), out))
        text += buffer.data();
    const int status = ::pclose(out);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "probe failed: " + text;
    return text;
}

TEST(MallocArenas, TwoHeapsForEightThreadsUnlessTheUserSetsTheirOwnLimit)
{
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    // A sanitizer's build brings its own allocator: glibc's heaps, and the
    // cap on them, are not in play there.
    GTEST_SKIP() << "the sanitizer's allocator stands in for glibc's malloc";
#endif
    struct Case {
        const char* name;
        std::string environment;
        const char* argument;
        const char* heaps;
    };
    const Case cases[] = {
        // glibc's default gives each of the eight threads a heap of its own.
        {"glibc's default, not capped", "", "", "9 left\n"},
        {"capped at the start", "", "cap", "2 capped\n"},
        {"the user's own limit stands", "MALLOC_ARENA_MAX=4", "cap", "4 left\n"},
        {"the user's own limit stands, also above two and the default", "MALLOC_ARENA_MAX=16", "cap", "9 left\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(probe(c.environment, c.argument), c.heaps);
    }
}

} // namespace
