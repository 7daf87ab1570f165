#pragma once
// Helpers shared by the test suite.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace lodra::test {

inline bool onCI()
{
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

// Folder of the fixtures the build generates.
inline std::filesystem::path fixturesDir()
{
    const char* dir = std::getenv("LODRA_FIXTURES_DIR");
    return dir ? std::filesystem::path(dir) : std::filesystem::path("fixtures");
}

// A fresh, empty temporary folder, removed when the object goes away.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "lodra-test-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

} // namespace lodra::test

// A test that needs a server or a device (audio server, X display, ...):
// skipped where it is missing on a developer's machine, failed on CI.
#define LODRA_REQUIRE(condition, what)                                                           \
    do {                                                                                         \
        if (!(condition)) {                                                                      \
            if (::lodra::test::onCI())                                                           \
                FAIL() << "required on CI but missing: " << (what);                              \
            else                                                                                 \
                GTEST_SKIP() << "missing: " << (what);                                           \
        }                                                                                        \
    } while (0)
