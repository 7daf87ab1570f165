// The real program, launched with a logger of its mallopt calls preloaded
// (support/mallopt_log.c): it caps malloc's heaps and fixes the trim
// threshold before anything else runs, and leaves either alone where the
// user set their own, for the whole of its run.
#include "support/app_process.h"

#include <malloc.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

using namespace lodra::test;
namespace fs = std::filesystem;

namespace {

// Each mallopt call the log holds: its parameter and value, in order.
std::vector<std::pair<int, int>> malloptCalls(const fs::path& log)
{
    std::vector<std::pair<int, int>> calls;
    std::ifstream in(log);
    int param = 0;
    int value = 0;
    while (in >> param >> value)
        calls.emplace_back(param, value);
    return calls;
}

// The value the last call for `param` set, or -1 when none did.
int lastSet(const std::vector<std::pair<int, int>>& calls, int param)
{
    int value = -1;
    for (const auto& [p, v] : calls) {
        if (p == param)
            value = v;
    }
    return value;
}

} // namespace

TEST(MallocAtLaunch, TheProgramCapsTheHeapsAndFixesTheTrimThresholdUnlessTheUserSetTheirOwn)
{
    LODRA_REQUIRE(qEnvironmentVariableIsSet("DISPLAY"), "an X display (run under scripts/test-env.sh)");
    LODRA_REQUIRE(!runProgram("sh", {"-c", "command -v xdotool"}).isEmpty(), "xdotool");
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator stands in for glibc's malloc";
#endif
    const QString binary = QStringLiteral(LODRA_BINARY);
    struct Case {
        const char* name;
        const char* variable; // the user's own setting, or none
        const char* value;
        int arenas;    // the heaps the program's calls leave, -1: never set
        int threshold; // the trim threshold they leave, -1: never set
    };
    const Case cases[] = {
        {"nothing of the user's", nullptr, nullptr, 2, 128 * 1024},
        {"the user's own threshold", "MALLOC_TRIM_THRESHOLD_", "1048576", 2, -1},
        {"the user's own threshold as a tunable", "GLIBC_TUNABLES", "glibc.malloc.trim_threshold=1048576", 2, -1},
        {"the user's own heaps", "MALLOC_ARENA_MAX", "4", -1, 128 * 1024},
        {"both of the user's as tunables", "GLIBC_TUNABLES",
         "glibc.malloc.arena_max=4:glibc.malloc.trim_threshold=1048576", -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(lodraWindows().isEmpty()) << "another Lodra window is already on this display";
        TempDir dir;
        QProcessEnvironment env = isolatedAppEnvironment(dir);
        rememberKeepRunning(dir);
        for (const char* variable : {"MALLOC_ARENA_MAX", "MALLOC_TRIM_THRESHOLD_", "GLIBC_TUNABLES"})
            env.remove(variable);
        if (c.variable)
            env.insert(c.variable, c.value);
        const fs::path log = dir / "mallopt.log";
        env.insert("LD_PRELOAD", LODRA_MALLOPT_LOG_LIBRARY);
        env.insert("LODRA_MALLOPT_LOG", QString::fromStdString(log.string()));

        // A whole run: the window, then a quit from another launch (whose
        // own calls go to another log).
        QProcess lodra;
        ASSERT_TRUE(startProgram(lodra, binary, env));
        ProcessStopper stop{lodra};
        ASSERT_TRUE(pollFor([] { return lodraWindows().size() == 1; }, windowShowsMs)) << lodra.readAll().toStdString();
        QProcessEnvironment quitEnv = env;
        quitEnv.insert("LODRA_MALLOPT_LOG", QString::fromStdString((dir / "quit-mallopt.log").string()));
        QProcess quitter;
        quitter.setProcessEnvironment(quitEnv);
        quitter.start(binary, {"-lodraQuit"});
        ASSERT_TRUE(quitter.waitForFinished(20000));
        EXPECT_EQ(quitter.exitCode(), 0);
        ASSERT_TRUE(lodra.waitForFinished(30000));
        EXPECT_EQ(lodra.exitCode(), 0) << lodra.readAll().toStdString();

        const auto calls = malloptCalls(log);
        std::string seen;
        for (const auto& [param, value] : calls)
            seen += std::to_string(param) + "=" + std::to_string(value) + " ";
        EXPECT_EQ(lastSet(calls, M_ARENA_MAX), c.arenas) << seen;
        EXPECT_EQ(lastSet(calls, M_TRIM_THRESHOLD), c.threshold) << seen;
        // The quitting launch is the program too.
        const auto quitCalls = malloptCalls(dir / "quit-mallopt.log");
        EXPECT_EQ(lastSet(quitCalls, M_ARENA_MAX), c.arenas);
        EXPECT_EQ(lastSet(quitCalls, M_TRIM_THRESHOLD), c.threshold);
    }
}
