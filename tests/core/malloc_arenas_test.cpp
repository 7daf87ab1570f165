// The program caps malloc's heaps at two before any thread starts, and fixes
// the free space kept at a heap's top at 128 KiB, unless the user's own
// setting (its environment variable, or a tunable in GLIBC_TUNABLES) says
// otherwise. Each case runs a fresh process (malloc_arenas_probe): the heaps
// a process made stay made.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace {

std::string probe(const std::string& environment, const char* argument)
{
    const std::string command = "env -u MALLOC_ARENA_MAX -u MALLOC_TRIM_THRESHOLD_ -u GLIBC_TUNABLES " + environment + " '" MALLOC_ARENAS_PROBE "' " + argument;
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
        {"the user's own limit as a tunable stands", "GLIBC_TUNABLES=glibc.malloc.arena_max=4", "cap", "4 left\n"},
        {"the user's own limit among other tunables stands",
         "GLIBC_TUNABLES=glibc.malloc.trim_threshold=0:glibc.malloc.arena_max=3", "cap", "3 left\n"},
        {"a tunable of another name is not the limit", "GLIBC_TUNABLES=glibc.malloc.arena_max_x=4", "cap",
         "2 capped\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(probe(c.environment, c.argument), c.heaps);
    }
}

// After a model's large buffers have come and gone, glibc's own rule keeps up
// to twice the largest of them free at a heap's top; the threshold the
// program sets gives 4 MiB freed there back at once.
TEST(MallocArenas, FreedMemoryAtTheHeapsTopGoesBackUnlessTheUserSetsTheirOwnThreshold)
{
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator stands in for glibc's malloc";
#endif
    struct Case {
        const char* name;
        std::string environment;
        const char* argument;
        const char* outcome;
    };
    const Case cases[] = {
        {"glibc's default, not set", "", "trim", "kept left\n"},
        {"set at the start", "", "trim set", "given back set\n"},
        {"the user's own threshold stands, above the freed memory", "MALLOC_TRIM_THRESHOLD_=67108864", "trim set",
         "kept left\n"},
        {"the user's own threshold stands, below it", "MALLOC_TRIM_THRESHOLD_=1048576", "trim set",
         "given back left\n"},
        {"the user's own threshold as a tunable stands", "GLIBC_TUNABLES=glibc.malloc.trim_threshold=67108864",
         "trim set", "kept left\n"},
        {"another tunable leaves the threshold to the program", "GLIBC_TUNABLES=glibc.malloc.arena_max=4", "trim set",
         "given back set\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(probe(c.environment, c.argument), c.outcome);
    }
}

} // namespace
