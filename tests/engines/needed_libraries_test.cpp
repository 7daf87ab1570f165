// The libraries the loader would map with a library, found where the loader
// finds them and checked before any of them is mapped: a chain of three
// small libraries (fixtures/library_chain.cmake), copied into folders of the
// test's own and damaged there, and the loader's order of search.
#include "Nerova/core/needed_libraries.h"
#include "Nerova/engines/native_engines.h"
#include "support/damaged_module.h"
#include "support/test_env.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace nerova;
namespace fs = std::filesystem;

namespace {

const fs::path chain = LODRA_LIBRARY_CHAIN_DIR;
const char* const top = "libchain-top.so";
const char* const middle = "libchain-middle.so";
const char* const bottom = "libchain-bottom.so";

// The chain in `folder`, whole.
void copyChain(const fs::path& folder)
{
    fs::create_directories(folder);
    for (const char* name : {top, middle, bottom})
        fs::copy_file(chain / name, folder / name, fs::copy_options::overwrite_existing);
}

// LD_LIBRARY_PATH as a case sets it, as it was again at the end.
class LibraryPath {
public:
    explicit LibraryPath(const std::optional<std::string>& value)
    {
        if (const char* old = std::getenv("LD_LIBRARY_PATH"))
            old_ = old;
        if (value)
            ::setenv("LD_LIBRARY_PATH", value->c_str(), 1);
        else
            ::unsetenv("LD_LIBRARY_PATH");
    }
    LibraryPath(const LibraryPath&) = delete;
    LibraryPath& operator=(const LibraryPath&) = delete;
    ~LibraryPath()
    {
        if (old_)
            ::setenv("LD_LIBRARY_PATH", old_->c_str(), 1);
        else
            ::unsetenv("LD_LIBRARY_PATH");
    }

private:
    std::optional<std::string> old_;
};

} // namespace

TEST(NeededLibraries, TheChainIsFoundBesideWhatNeedsItInTheLoadersOrder)
{
    lodra::test::TempDir dir;
    copyChain(dir / "lib");
    const LibraryPath none(std::nullopt);
    const std::optional<LibraryNames> names = libraryNames(dir / "lib" / top);
    ASSERT_TRUE(names);
    EXPECT_EQ(names->soname, top);
    EXPECT_EQ(names->runpath, "$ORIGIN");
    EXPECT_NE(std::find(names->needed.begin(), names->needed.end(), middle), names->needed.end());

    const NeededLibraries needed = neededLibraries(dir / "lib" / top);
    EXPECT_FALSE(needed.fault) << needed.fault->detail;
    ASSERT_EQ(needed.found.size(), 2u);
    EXPECT_EQ(needed.found[0].name, middle);
    EXPECT_EQ(needed.found[0].file, dir / "lib" / middle);
    EXPECT_EQ(needed.found[1].name, bottom);
    EXPECT_EQ(needed.found[1].file, dir / "lib" / bottom);
}

// Every damage a library may come to, on each library of the chain below
// the one opened: the first fault met, naming the library by the name it is
// needed by; the ones before it were found whole.
TEST(NeededLibraries, EachDamagedLibraryOfTheChainIsTheFaultNamingIt)
{
    lodra::test::TempDir dir;
    const LibraryPath none(std::nullopt);
    int folder = 0;
    for (const char* damaged : {middle, bottom}) {
        for (const auto& c : lodra::test::libraryDamages()) {
            SCOPED_TRACE(std::string(damaged) + ", " + c.name);
            const fs::path lib = dir / std::to_string(folder++);
            copyChain(lib);
            lodra::test::placeDamagedModule(chain / damaged, lib / damaged, c.damage, chain / top);
            const NeededLibraries needed = neededLibraries(lib / top);
            ASSERT_TRUE(needed.fault);
            EXPECT_EQ(needed.fault->fault, c.fault) << needed.fault->detail;
            EXPECT_EQ(needed.fault->file, damaged);
            EXPECT_EQ(needed.found.size(), damaged == middle ? 0u : 1u);
            if (c.fault == ModuleFault::cutShort) {
                EXPECT_EQ(needed.fault->length, 4096u);
                EXPECT_EQ(needed.fault->needed, fs::file_size(chain / damaged));
            }

            // A program that opens the middle one by name: the same.
            const auto opened = programLibrary(middle, lib / top);
            ASSERT_TRUE(std::holds_alternative<ModuleFileFault>(opened));
            EXPECT_EQ(std::get<ModuleFileFault>(opened).fault, c.fault);
            EXPECT_EQ(std::get<ModuleFileFault>(opened).file, damaged);
        }
    }
    // Whole, the program's library is the file beside it.
    copyChain(dir / "whole");
    const auto opened = programLibrary(middle, dir / "whole" / top);
    ASSERT_TRUE(std::holds_alternative<fs::path>(opened));
    EXPECT_EQ(std::get<fs::path>(opened), dir / "whole" / middle);
}

// Where the loader looks for a library, and in which order: DT_RPATH (only
// without DT_RUNPATH), then LD_LIBRARY_PATH, then DT_RUNPATH; "$ORIGIN" is
// the folder of what needs it; a link that leads nowhere is passed over.
TEST(NeededLibraries, TheSearchPathIsTheLoaders)
{
    lodra::test::TempDir dir;
    for (const char* folder : {"origin", "a", "b", "c", "empty"})
        fs::create_directories(dir / folder);
    const fs::path neededBy = dir / "origin" / "libneeds.so";
    const std::string name = "libx.so";
    const auto place = [&](const char* folder) { fs::copy_file(chain / bottom, dir / folder / name); };
    struct Case {
        const char* name;
        std::optional<std::string> rpath;
        std::optional<std::string> runpath;
        std::optional<std::string> libraryPath;
        std::vector<const char*> holding; // the folders with a file of that name
        std::optional<const char*> found;
    };
    const std::string a = (dir / "a").string();
    const std::string b = (dir / "b").string();
    const std::string c = (dir / "c").string();
    const std::string empty = (dir / "empty").string();
    const std::vector<Case> cases = {
        {"beside it, through $ORIGIN", std::nullopt, "$ORIGIN", std::nullopt, {"origin"}, "origin"},
        {"through ${ORIGIN}/..", std::nullopt, "${ORIGIN}/../c", std::nullopt, {"c"}, "c"},
        {"the library path before the run path", std::nullopt, "$ORIGIN", a, {"origin", "a"}, "a"},
        {"either separator in the library path", std::nullopt, "$ORIGIN", empty + ";" + b, {"origin", "b"}, "b"},
        {"the old run path before the library path", b, std::nullopt, a, {"a", "b"}, "b"},
        {"the old run path ignored beside a new one", b, c, std::nullopt, {"b", "c"}, "c"},
        {"the first folder of several", std::nullopt, empty + ":" + b + ":" + c, std::nullopt, {"b", "c"}, "b"},
        {"another of the loader's words", std::nullopt, "$LIB/a", std::nullopt, {"a"}, std::nullopt},
        {"in none of them: the system's", std::nullopt, "$ORIGIN", a, {"b"}, std::nullopt},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        for (const char* folder : {"origin", "a", "b", "c"})
            fs::remove(dir / folder / name);
        for (const char* folder : t.holding)
            place(folder);
        const LibraryPath path(t.libraryPath);
        LibraryNames names;
        names.rpath = t.rpath;
        names.runpath = t.runpath;
        const std::optional<fs::path> found = libraryOnSearchPath(name, neededBy, names);
        if (!t.found) {
            EXPECT_FALSE(found) << *found;
            continue;
        }
        ASSERT_TRUE(found);
        EXPECT_EQ(fs::weakly_canonical(*found), fs::weakly_canonical(dir / *t.found / name));
    }

    // A link that leads nowhere is no library there.
    for (const char* folder : {"origin", "a", "b", "c"})
        fs::remove(dir / folder / name);
    fs::create_symlink(dir / "nowhere" / name, dir / "a" / name);
    place("b");
    const LibraryPath path(a + ":" + b);
    const std::optional<fs::path> found = libraryOnSearchPath(name, neededBy, LibraryNames{});
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, dir / "b" / name);
    // A name with a folder is that path.
    EXPECT_EQ(libraryOnSearchPath("/x/libx.so", neededBy, LibraryNames{}), fs::path("/x/libx.so"));
}

// What the loader takes for a name must be that library: another one under
// its name is told as such; a library of the build is what it says it is.
TEST(NeededLibraries, ALibraryIsTheOneItsNameSays)
{
    const fs::path libraries = nativeEnginesModule().parent_path();
    EXPECT_FALSE(libraryFileFault(libraries / "libwhisper.so.1", "libwhisper.so.1"));
    EXPECT_FALSE(libraryFileFault(libraries / "libonnxruntime.so", "libonnxruntime.so"));
    // ggml's CPU backends name themselves nothing: nothing to compare.
    EXPECT_FALSE(libraryFileFault(libraries / "libggml-cpu-x64.so", "libggml-cpu-x64.so"));
    const auto other = libraryFileFault(libraries / "libnerova.so", "libwhisper.so.1");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->fault, ModuleFault::otherLibrary);
    EXPECT_EQ(other->file, "libwhisper.so.1");
    EXPECT_NE(other->detail.find("is libnerova.so, not libwhisper.so.1"), std::string::npos) << other->detail;
}
