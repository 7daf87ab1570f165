// The rule for the program's own folders: a folder is used only when it is
// the user's and no other user may write in it, and a link is followed only
// when it is the user's own and leads to such a folder.
#include "Nerova/core/private_folder.h"
#include "support/test_env.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <vector>

using namespace lodra::test;
namespace fs = std::filesystem;
using Why = nerova::ForeignFolder::Why;

namespace {

constexpr uid_t nobody = 65534;

void makeFolder(const fs::path& folder, mode_t mode)
{
    fs::create_directories(folder);
    ASSERT_EQ(::chmod(folder.c_str(), mode), 0);
}

// A link at `at` to `target`, owned by `owner`.
void plantLink(const fs::path& target, const fs::path& at, uid_t owner)
{
    fs::create_symlink(target, at);
    if (owner != ::geteuid()) {
        ASSERT_EQ(::lchown(at.c_str(), owner, owner), 0);
    }
}

std::string describe(const std::optional<nerova::RefusedFolder>& refused)
{
    if (!refused)
        return "usable";
    const char* why = refused->why.why == Why::otherOwner ? "otherOwner"
        : refused->why.why == Why::openToOthers           ? "openToOthers"
                                                          : "notFolder";
    return refused->path.filename().string() + ": " + why;
}

} // namespace

// Each case builds a data folder "Lodra" (and what stands around it) in a
// fresh folder, then asks about Lodra/Records.
TEST(PrivateFolder, EveryFolderOnTheWayIsJudgedAndOnlyTheUsersOwnLinksAreFollowed)
{
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* name;
        bool needsRoot; // gives something to another user
        std::function<void(const fs::path& dir)> build;
        std::string expected; // "usable", or "<name>: <why>"
    };
    const std::vector<Case> cases = {
        {"nothing there yet", false, [](const fs::path&) {}, "usable"},
        {"the user's own, private", false,
         [](const fs::path& d) {
             makeFolder(d / "Lodra", 0700);
             makeFolder(d / "Lodra/Records", 0700);
         },
         "usable"},
        {"its group may write (kept as it is)", false,
         [](const fs::path& d) {
             makeFolder(d / "Lodra", 0770);
             makeFolder(d / "Lodra/Records", 0775);
         },
         "usable"},
        {"data folder open to every user", false, [](const fs::path& d) { makeFolder(d / "Lodra", 0777); },
         "Lodra: openToOthers"},
        {"records folder open to every user", false,
         [](const fs::path& d) {
             makeFolder(d / "Lodra", 0700);
             makeFolder(d / "Lodra/Records", 0757);
         },
         "Records: openToOthers"},
        {"records folder a file", false,
         [](const fs::path& d) {
             makeFolder(d / "Lodra", 0700);
             std::ofstream(d / "Lodra/Records") << "x";
         },
         "Records: notFolder"},
        {"records folder the user's own link (never followed inside)", false,
         [](const fs::path& d) {
             makeFolder(d / "Lodra", 0700);
             makeFolder(d / "elsewhere", 0700);
             plantLink(d / "elsewhere", d / "Lodra/Records", ::geteuid());
         },
         "Records: notFolder"},
        {"data folder the user's own link to a folder of theirs", false,
         [](const fs::path& d) {
             makeFolder(d / "disk/Lodra", 0700);
             plantLink("disk/Lodra", d / "Lodra", ::geteuid());
         },
         "usable"},
        {"data folder the user's own link to a folder open to all", false,
         [](const fs::path& d) {
             makeFolder(d / "disk/Lodra", 0777);
             plantLink(d / "disk/Lodra", d / "Lodra", ::geteuid());
         },
         "Lodra: openToOthers"},
        {"data folder a loop of links", false,
         [](const fs::path& d) {
             plantLink(d / "Lodra", d / "Lodra", ::geteuid());
         },
         "Lodra: notFolder"},
        {"data folder another user's link to a folder of the user's", true,
         [](const fs::path& d) {
             makeFolder(d / "mine", 0700);
             plantLink(d / "mine", d / "Lodra", nobody);
         },
         "Lodra: otherOwner"},
        {"data folder the user's link to another user's link", true,
         [](const fs::path& d) {
             makeFolder(d / "mine", 0700);
             plantLink(d / "mine", d / "theirs", nobody);
             plantLink(d / "theirs", d / "Lodra", ::geteuid());
         },
         "Lodra: otherOwner"},
        {"data folder another user's", true,
         [](const fs::path& d) {
             makeFolder(d / "Lodra", 0700);
             ASSERT_EQ(::chown((d / "Lodra").c_str(), nobody, nobody), 0);
         },
         "Lodra: otherOwner"},
        {"records folder another user's", true,
         [](const fs::path& d) {
             makeFolder(d / "Lodra/Records", 0700);
             ASSERT_EQ(::chown((d / "Lodra/Records").c_str(), nobody, nobody), 0);
         },
         "Records: otherOwner"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !root)
            continue;
        TempDir dir;
        c.build(dir.path());
        const auto refused = nerova::refusedFolder(dir / "Lodra", dir / "Lodra" / "Records");
        EXPECT_EQ(describe(refused), c.expected);
        // What the rule names is a path one can look at.
        if (refused && std::string(c.name).find("loop") == std::string::npos) {
            struct stat st {};
            EXPECT_EQ(::lstat(refused->path.c_str(), &st), 0) << refused->path;
        }
    }
}

// A folder that is not below the root is not vouched for by it; the root
// alone is judged when no folder is named.
TEST(PrivateFolder, AFolderOutsideTheRootIsRefusedAndTheRootAloneIsJudged)
{
    TempDir dir;
    makeFolder(dir / "Lodra", 0700);
    makeFolder(dir / "Other", 0700);
    EXPECT_EQ(describe(nerova::refusedFolder(dir / "Lodra", dir / "Other")), "Other: notFolder");
    EXPECT_EQ(describe(nerova::refusedFolder(dir / "Lodra", dir / "Lodra/../Other")), "Other: notFolder");
    EXPECT_EQ(describe(nerova::refusedFolder(dir / "Lodra")), "usable");
    EXPECT_EQ(describe(nerova::refusedFolder(dir / "Lodra", dir / "Lodra")), "usable");
    ASSERT_EQ(::chmod((dir / "Lodra").c_str(), 0777), 0);
    EXPECT_EQ(describe(nerova::refusedFolder(dir / "Lodra")), "Lodra: openToOthers");
}
