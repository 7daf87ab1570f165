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

} // namespace

TEST(NeededLibraries, TheChainIsFoundBesideWhatNeedsItInTheLoadersOrder)
{
    lodra::test::TempDir dir;
    copyChain(dir / "lib");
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

// Where the loader looks for a library, and in which order, for what a
// library's own names say: DT_RPATH (only without DT_RUNPATH, and its
// loaders' too), then DT_RUNPATH; "$ORIGIN" is the folder of what needs it;
// a link that leads nowhere is passed over; an entry relative to the working
// folder is told apart. (LD_LIBRARY_PATH, which the loader reads as a
// process starts, and the loader's own choices: library_search_test.cpp.)
TEST(NeededLibraries, TheSearchPathIsTheLoaders)
{
    lodra::test::TempDir dir;
    for (const char* folder : {"origin", "a", "b", "c", "empty", "loader", "origin/$FOO"})
        fs::create_directories(dir / folder);
    const fs::path neededBy = dir / "origin" / "libneeds.so";
    const std::string name = "libx.so";
    const auto place = [&](const char* folder) { fs::copy_file(chain / bottom, dir / folder / name); };
    using Kind = LibraryLocation::Kind;
    struct Case {
        const char* name;
        std::optional<std::string> rpath;
        std::optional<std::string> runpath;
        // The DT_RPATH of the library that brought the one needing it in.
        std::optional<std::string> loaderRpath;
        std::vector<const char*> holding; // the folders with a file of that name
        Kind kind;
        std::optional<const char*> found;
    };
    const std::string a = (dir / "a").string();
    const std::string b = (dir / "b").string();
    const std::string c = (dir / "c").string();
    const std::string empty = (dir / "empty").string();
    const std::vector<Case> cases = {
        {"beside it, through $ORIGIN", std::nullopt, "$ORIGIN", std::nullopt, {"origin"}, Kind::found, "origin"},
        {"through ${ORIGIN}/..", std::nullopt, "${ORIGIN}/../c", std::nullopt, {"c"}, Kind::found, "c"},
        {"the old run path ignored beside a new one", b, c, std::nullopt, {"b", "c"}, Kind::found, "c"},
        {"the first folder of several", std::nullopt, empty + ":" + b + ":" + c, std::nullopt, {"b", "c"},
         Kind::found, "b"},
        {"the old run path of what brought it in", std::nullopt, std::nullopt, "$ORIGIN/../b", {"b"}, Kind::found,
         "b"},
        {"its own old run path first", a, std::nullopt, "$ORIGIN/../b", {"a", "b"}, Kind::found, "a"},
        {"not that of what brought it in beside a new one of its own", std::nullopt, c, b, {"b", "c"}, Kind::found,
         "c"},
        {"a word the loader does not know names a folder", std::nullopt, "$ORIGIN/$FOO", std::nullopt,
         {"origin/$FOO"}, Kind::found, "origin/$FOO"},
        {"an empty entry: the working folder", std::nullopt, empty + ":", std::nullopt, {"loader"}, Kind::relative,
         "loader"},
        {"a relative entry", std::nullopt, "../b", std::nullopt, {"b"}, Kind::relative, "b"},
        {"in none of them: the system's", std::nullopt, "$ORIGIN", std::nullopt, {"b"}, Kind::system, std::nullopt},
    };
    // The working folder, for the entries relative to it.
    struct WorkingFolder {
        fs::path was = fs::current_path();
        explicit WorkingFolder(const fs::path& folder) { fs::current_path(folder); }
        WorkingFolder(const WorkingFolder&) = delete;
        WorkingFolder& operator=(const WorkingFolder&) = delete;
        ~WorkingFolder() { fs::current_path(was); }
    };
    const WorkingFolder here(dir / "loader");
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        for (const char* folder : {"origin", "a", "b", "c", "loader", "origin/$FOO"})
            fs::remove(dir / folder / name);
        for (const char* folder : t.holding)
            place(folder);
        SearchingObject needing{neededBy, {}};
        needing.names.rpath = t.rpath;
        needing.names.runpath = t.runpath;
        SearchingObject loader{dir / "loader" / "libloader.so", {}};
        loader.names.rpath = t.loaderRpath;
        const LibraryLocation found = libraryOnSearchPath(name, {&needing, &loader});
        EXPECT_EQ(found.kind, t.kind) << found.file;
        if (t.found)
            EXPECT_EQ(fs::weakly_canonical(found.file), fs::weakly_canonical(dir / *t.found / name));
    }

    // A link that leads nowhere is no library there.
    for (const char* folder : {"origin", "a", "b", "c", "loader"})
        fs::remove(dir / folder / name);
    fs::create_symlink(dir / "nowhere" / name, dir / "a" / name);
    place("b");
    SearchingObject needing{neededBy, {}};
    needing.names.runpath = a + ":" + b;
    const LibraryLocation found = libraryOnSearchPath(name, {&needing});
    EXPECT_EQ(found.kind, Kind::found);
    EXPECT_EQ(found.file, dir / "b" / name);
    // A name with a folder is that path; a relative one, from the working
    // folder.
    EXPECT_EQ(libraryOnSearchPath("/x/libx.so", {&needing}).file, fs::path("/x/libx.so"));
    EXPECT_EQ(libraryOnSearchPath("$ORIGIN/libx.so", {&needing}).file, dir / "origin" / "libx.so");
    EXPECT_EQ(libraryOnSearchPath("x/libx.so", {&needing}).kind, Kind::relative);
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
