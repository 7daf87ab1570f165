// The rule for the program's own folders: a folder is used only when it is
// the user's and no other user may write in it, a link is followed only
// when it is the user's own and leads to such a folder, and the home the
// folder is made in is the user's (or the system's) and lets no other user
// replace what is in it. What is refused names what is wrong.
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

// "<name>: <why>", then " link" when what is wrong is a link, and " at
// <name>" when it is further on than the name itself.
std::string describe(const std::optional<nerova::RefusedFolder>& refused)
{
    if (!refused)
        return "usable";
    const char* why = refused->why.why == Why::otherOwner ? "otherOwner"
        : refused->why.why == Why::openToOthers           ? "openToOthers"
                                                          : "notFolder";
    std::string out = refused->path.filename().string() + ": " + why;
    if (refused->why.link)
        out += " link";
    if (!refused->why.at.empty())
        out += " at " + refused->why.at.filename().string();
    return out;
}

// Puts a link at `home` in place of the folder there, which moves to
// `real`; the link is `owner`'s.
void homeBehindLink(const fs::path& home, const fs::path& real, uid_t owner)
{
    fs::rename(home, real);
    plantLink(real, home, owner);
}

} // namespace

// Each case builds a data folder "Lodra" (and what stands around it) in a
// fresh home folder, then asks about Lodra/Records.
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
         "Lodra: openToOthers at Lodra"},
        {"data folder a loop of links", false,
         [](const fs::path& d) {
             plantLink(d / "Lodra", d / "Lodra", ::geteuid());
         },
         "Lodra: notFolder"},
        // What is another user's is named: their link, not the user's
        // folder it leads to.
        {"data folder another user's link to a folder of the user's", true,
         [](const fs::path& d) {
             makeFolder(d / "mine", 0700);
             plantLink(d / "mine", d / "Lodra", nobody);
         },
         "Lodra: otherOwner link"},
        {"data folder the user's link to another user's link", true,
         [](const fs::path& d) {
             makeFolder(d / "mine", 0700);
             plantLink(d / "mine", d / "theirs", nobody);
             plantLink(d / "theirs", d / "Lodra", ::geteuid());
         },
         "Lodra: otherOwner link at theirs"},
        {"data folder the user's link to another user's folder", true,
         [](const fs::path& d) {
             makeFolder(d / "theirs", 0700);
             ASSERT_EQ(::chown((d / "theirs").c_str(), nobody, nobody), 0);
             plantLink(d / "theirs", d / "Lodra", ::geteuid());
         },
         "Lodra: otherOwner at theirs"},
        // The home the data folder is made in: another user could take the
        // folder away and put one of theirs in its place.
        {"home another user's", true,
         [](const fs::path& d) { ASSERT_EQ(::chown(d.c_str(), nobody, nobody), 0); }, "home: otherOwner"},
        {"home open to every user", false, [](const fs::path& d) { ASSERT_EQ(::chmod(d.c_str(), 0777), 0); },
         "home: openToOthers"},
        {"home open to every user under the sticky bit (as /tmp)", false,
         [](const fs::path& d) { ASSERT_EQ(::chmod(d.c_str(), 01777), 0); }, "usable"},
        {"home its group may write in", false, [](const fs::path& d) { ASSERT_EQ(::chmod(d.c_str(), 0770), 0); },
         "usable"},
        {"home the user's own link to a folder of theirs", false,
         [](const fs::path& d) { homeBehindLink(d, d.parent_path() / "real-home", ::geteuid()); }, "usable"},
        {"home another user's link to the user's folder", true,
         [](const fs::path& d) { homeBehindLink(d, d.parent_path() / "real-home", nobody); }, "home: otherOwner link"},
        {"home the user's link to another user's folder", true,
         [](const fs::path& d) {
             homeBehindLink(d, d.parent_path() / "real-home", ::geteuid());
             ASSERT_EQ(::chown((d.parent_path() / "real-home").c_str(), nobody, nobody), 0);
         },
         "home: otherOwner at real-home"},
        {"home the user's link to a folder open to every user", false,
         [](const fs::path& d) {
             homeBehindLink(d, d.parent_path() / "real-home", ::geteuid());
             ASSERT_EQ(::chmod((d.parent_path() / "real-home").c_str(), 0777), 0);
         },
         "home: openToOthers at real-home"},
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
        const fs::path home = dir / "home";
        makeFolder(home, 0700);
        c.build(home);
        const auto refused = nerova::refusedFolder(home / "Lodra", home / "Lodra" / "Records");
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
