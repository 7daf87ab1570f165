// The folders the store writes into: a data folder another user could have
// planted files in holds nothing of this launch, models included; a folder
// the user made group-writable is used and keeps its mode.
#include "store_fixture.h"
#include "support/open_watch.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace lodra;
using namespace lodra::test;

namespace {

constexpr uid_t nobody = 65534;

// Every path below `folder` (links not followed), with its mode.
std::map<std::string, unsigned> entriesWithModes(const fs::path& folder)
{
    std::map<std::string, unsigned> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        struct stat st {};
        ::lstat(it->path().c_str(), &st);
        out[it->path().lexically_relative(folder).string()] = st.st_mode;
    }
    return out;
}

unsigned modeOf(const fs::path& path)
{
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

} // namespace

TEST_F(StoreTest, ARefusedDataFolderGetsNoModelFoldersAndListsNoneOfItsModels)
{
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* name;
        bool needsRoot;
        bool plantModels; // else: no Models folder at all
        std::function<void(const fs::path& data)> spoil;
    };
    const std::vector<Case> cases = {
        {"data folder every user may write in, models planted", false, true,
         [](const fs::path& d) { ASSERT_EQ(::chmod(d.c_str(), 0777), 0); }},
        {"data folder every user may write in, no models yet", false, false,
         [](const fs::path& d) { ASSERT_EQ(::chmod(d.c_str(), 0777), 0); }},
        {"data folder another user's", true, true,
         [](const fs::path& d) { ASSERT_EQ(::chown(d.c_str(), nobody, nobody), 0); }},
        {"models folder another user's", true, true,
         [](const fs::path& d) { ASSERT_EQ(::chown((d / "Models").c_str(), nobody, nobody), 0); }},
        {"models folder the user's link to a folder of theirs", false, true,
         [](const fs::path& d) {
             fs::rename(d / "Models", d.parent_path() / "elsewhere");
             fs::create_symlink(d.parent_path() / "elsewhere", d / "Models");
         }},
    };
    probeProgram = QStringLiteral("/bin/true"); // a verdict cache is kept
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !root)
            continue;
        store.reset();
        fs::remove_all(dataRoot());
        fs::remove_all(dataRoot().parent_path() / "elsewhere");
        fs::create_directories(dataRoot());
        if (c.plantModels) {
            installModel("openai_whisper-medium");
            std::ofstream(dataRoot() / "Models" / "model-checks.json") << R"({"version": 1, "models": {}})";
        }
        c.spoil(dataRoot());
        const auto before = entriesWithModes(dataRoot());
        const auto modelsBefore = entriesWithModes(dataRoot() / "Models");
        const bool dataRefused = std::string(c.name).starts_with("data folder");
        const OpenWatch checks(dataRoot() / "Models" / "model-checks.json");

        AppStore& s = makeStore();
        EXPECT_FALSE(s.models()->installState(QStringLiteral("medium")).isInstalled());
        for (const auto& row : s.models()->modelRows())
            EXPECT_TRUE(!row.state.isInstalled() || row.id() == "apple-speech") << row.id();
        // A download asked for meanwhile fails before anything is fetched
        // or staged.
        s.models()->downloadModel(QStringLiteral("base"));
        WAIT_TRUE(s.models()->installState(QStringLiteral("base")).kind() == nerova::ModelInstallState::Kind::failed);
        EXPECT_TRUE(downloader->requested().empty());
        s.models()->removeRedundantDownloads();
        store.reset();
        ASSERT_TRUE(waitForBackgroundWork(10000));

        if (dataRefused) {
            EXPECT_EQ(entriesWithModes(dataRoot()), before); // no Models/, no Staging/, nothing else
        }
        EXPECT_EQ(entriesWithModes(dataRoot() / "Models"), modelsBefore);
        EXPECT_EQ(fs::exists(dataRoot() / "Models"), c.plantModels);
        EXPECT_FALSE(fs::exists(dataRoot() / "Staging"));
        if (c.plantModels && checks.watching()) {
            EXPECT_FALSE(checks.touched()) << "model-checks.json was read";
        }
    }
}

// Folders the user made group-writable are theirs to keep so: used, and left
// with the mode they had; folders made anew are the user's alone.
TEST_F(StoreTest, FoldersTheUserMadeGroupWritableKeepTheirMode)
{
    for (const char* name : {"", "Records", "Audio", "Sessions"}) {
        fs::create_directories(dataRoot() / name);
        ASSERT_EQ(::chmod((dataRoot() / name).c_str(), 0770), 0);
    }
    AppStore& s = makeStore();
    EXPECT_FALSE(s.refusedFolder());
    WAIT_TRUE(s.records()->loaded());
    runSession(s, QStringLiteral("kept in a shared folder"));
    WAIT_EQ(s.records()->pendingWrites(), 0);
    WAIT_TRUE(s.live()->pendingWork() == 0);
    for (const char* name : {"", "Records", "Audio", "Sessions"})
        EXPECT_EQ(modeOf(dataRoot() / name), 0770u) << name;
    EXPECT_EQ(s.records()->count(), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(dataRoot() / "Records"), fs::directory_iterator()), 1);
    // A folder the store makes is the user's alone.
    EXPECT_EQ(modeOf(dataRoot() / "Models"), 0700u);
}
