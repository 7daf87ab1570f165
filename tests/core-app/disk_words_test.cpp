// Why the disk did not take a write, told by its cause: the system's error
// is sorted into a cause (an ENOSPC with no inode left told apart from one
// with no block left), and every place that tells the user words it with
// advice of its own, in both languages, never with the system's English.
#include "Lodra/core/l10n.h"
#include "Lodra/records/record_write_port.h"
#include "Nerova/core/disk_trouble.h"
#include "support/full_disk.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <cerrno>
#include <filesystem>
#include <cstring>
#include <functional>
#include <set>

using namespace lodra;
using nerova::DiskCause;
namespace fs = std::filesystem;

namespace {

std::vector<DiskCause> allCauses()
{
    std::vector<DiskCause> causes;
    for (int c = 0; c <= static_cast<int>(nerova::lastDiskCause); ++c)
        causes.push_back(static_cast<DiskCause>(c));
    return causes;
}

std::error_code sys(int error)
{
    return {error, std::generic_category()};
}

} // namespace

TEST(DiskWords, EachErrorIsSortedIntoItsCause)
{
    using nerova::FreeRoom;
    struct Case {
        const char* name;
        std::error_code error;
        std::optional<FreeRoom> room; // what the disk had left when it failed
        bool creating;
        std::optional<DiskCause> cause;
    };
    const FreeRoom blocksOnly{.blocks = 100, .inodes = 0};
    const FreeRoom both{.blocks = 100, .inodes = 100};
    const FreeRoom neither{.blocks = 0, .inodes = 0};
    const FreeRoom uncounted{.blocks = 100, .inodes = 0, .inodesCounted = false};
    const Case cases[] = {
        {"no error", {}, both, false, std::nullopt},
        {"a write with no block left", sys(ENOSPC), FreeRoom{.blocks = 0, .inodes = 100}, false, DiskCause::noSpace},
        {"a write with no room asked", sys(ENOSPC), std::nullopt, false, DiskCause::noSpace},
        {"a file made with no room asked", sys(ENOSPC), std::nullopt, true, DiskCause::noSpace},
        {"a write, blocks free, no inode left", sys(ENOSPC), blocksOnly, false, DiskCause::noFreeFiles},
        {"a file made, blocks free, no inode left", sys(ENOSPC), blocksOnly, true, DiskCause::noFreeFiles},
        {"a file made, blocks and inodes free", sys(ENOSPC), both, true, DiskCause::noFreeFiles},
        {"a write, blocks and inodes free", sys(ENOSPC), both, false, DiskCause::noSpace},
        {"a file made with nothing left", sys(ENOSPC), neither, true, DiskCause::noSpace},
        {"a file system that counts no inodes", sys(ENOSPC), uncounted, false, DiskCause::noSpace},
        {"the system's category", std::error_code(ENOSPC, std::system_category()), blocksOnly, false,
         DiskCause::noFreeFiles},
        {"a spent quota", sys(EDQUOT), blocksOnly, true, DiskCause::noSpace},
        {"a read-only disk", sys(EROFS), both, true, DiskCause::readOnly},
        {"an I/O error", sys(EIO), both, false, DiskCause::ioError},
        {"a disk that went away", sys(ENODEV), both, false, DiskCause::ioError},
        {"a damaged file system", sys(EUCLEAN), both, false, DiskCause::ioError},
        {"refused", sys(EACCES), both, true, DiskCause::noPermission},
        {"not permitted", sys(EPERM), both, false, DiskCause::noPermission},
        {"a folder at the file's name", sys(EISDIR), both, false, DiskCause::nameTaken},
        {"a file at a folder's name", sys(ENOTDIR), both, true, DiskCause::nameTaken},
        {"a file too large", sys(EFBIG), both, false, DiskCause::other},
        {"no memory", sys(ENOMEM), both, false, DiskCause::other},
        {"a library's own error", std::make_error_code(std::io_errc::stream), both, false, DiskCause::other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::error_code told = nerova::refineNoSpace(c.error, c.room, c.creating);
        EXPECT_EQ(nerova::diskCauseOf(told), c.cause);
        // Whatever it became, it is the error it was.
        EXPECT_EQ(told.default_error_condition(), c.error.default_error_condition());
        EXPECT_EQ(isDiskFull(told), c.error && (c.error == std::errc::no_space_on_device || c.error.value() == EDQUOT));
    }
}

// The room the file system reports is what tells a disk without inodes
// from one without blocks: asked of a small disk of the test's own.
TEST(DiskWords, TheDiskItselfTellsNoInodeFromNoBlock)
{
    LODRA_REQUIRE(::geteuid() == 0, "root, for a small file system of the test's own (tmpfs)");
    const test::TempDir dir;
    struct Case {
        const char* name;
        test::FullDisk::Shape shape;
        bool inodes; // fill the inodes, else the blocks
        DiskCause write;
        DiskCause create;
    };
    const Case cases[] = {
        {"no free block", {.size = "256k"}, false, DiskCause::noSpace, DiskCause::noSpace},
        {"no free inode", {.size = "1m", .inodes = 32}, true, DiskCause::noFreeFiles, DiskCause::noFreeFiles},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto at = dir.path() / c.name;
        test::FullDisk disk(at, c.shape);
        ASSERT_TRUE(disk.mounted());
        EXPECT_EQ(nerova::diskCauseOf(nerova::diskErrorAt(sys(ENOSPC), at / "Records")), DiskCause::noSpace)
            << "room left: not told as anything else";
        EXPECT_EQ(nerova::writeTrialError(at, 4096), std::error_code()) << "a trial write the disk takes";
        c.inodes ? disk.fillInodes() : disk.fill();
        // Asked of a folder that is not there yet: the disk it would be on.
        EXPECT_EQ(nerova::diskCauseOf(nerova::diskErrorAt(sys(ENOSPC), at / "Records" / "x.json")), c.write);
        EXPECT_EQ(nerova::diskCauseOf(nerova::diskErrorAt(sys(ENOSPC), at, true)), c.create);
        // A write whose own error was lost (the settings', a recording's)
        // is tried again to learn it.
        EXPECT_EQ(nerova::writeTrialCause(at, 4096), c.create);
        // Another error is left as it is.
        EXPECT_EQ(nerova::diskErrorAt(sys(EIO), at), sys(EIO));
        disk.makeRoom();
        ASSERT_TRUE(disk.setReadOnly(true));
        EXPECT_EQ(nerova::writeTrialCause(at, 4096), DiskCause::readOnly);
        ASSERT_TRUE(disk.setReadOnly(false));
        EXPECT_EQ(nerova::writeTrialCause(at, 4096), DiskCause::other) << "it takes the write again";
        EXPECT_TRUE(fs::is_empty(at)) << "the trial leaves nothing";
    }
}

// Every place the user is told, for every cause, in both languages: each
// cause has words of its own there, and none holds the system's English.
TEST(DiskWords, EveryPlaceWordsEachCauseWithItsOwnAdviceInBothLanguages)
{
    struct Place {
        const char* name;
        std::function<QString(const L10n&, DiskCause)> words;
        DiskFolder folder = DiskFolder::data;
    };
    constexpr auto settings = DiskFolder::settings;
    const Place places[] = {
        {"a save's toast and the file job's row", [](const L10n& t, DiskCause c) { return t.saveFailed(c) + t.saveFailedLost; }},
        {"a live session's toast", [](const L10n& t, DiskCause c) { return t.sessionAtRisk(c); }},
        {"the transcript's page", [](const L10n& t, DiskCause c) { return t.unsavedLostNote + t.unsavedWhy(c); }},
        {"the quit's question", [](const L10n& t, DiskCause c) { return t.quitAskBody(2, c); }},
        {"the quit's notice", [](const L10n& t, DiskCause c) { return t.unsavedAtQuit(1, 1, c); }},
        {"a settings change's toast", [](const L10n& t, DiskCause c) { return t.settingsNotSaved(c); }, settings},
        {"a settings change lost at quit", [](const L10n& t, DiskCause c) { return t.settingsLostAtQuitWhy(c); }, settings},
        {"a record saved without its recording", [](const L10n& t, DiskCause c) { return t.toastRecordingNotSaved(c, true); }},
        {"a recovery whose recording waits",
         [](const L10n& t, DiskCause c) { return t.toastRecovery({.recovered = 1, .recordingsWaiting = 1, .recordingsCause = c}); }},
        {"a recovery kept for the next launch",
         [](const L10n& t, DiskCause c) { return t.toastRecovery({.recovered = 2, .keptForNextLaunch = 1, .keptCause = c}); }},
        {"an export's toast", [](const L10n& t, DiskCause c) { return t.exportFailed(c); }, DiskFolder::chosen},
        {"a launch whose runtime folder cannot be made",
         [](const L10n& t, DiskCause c) {
             return t.launchRuntimeFolder("/run/user/1000/Lodra", {RuntimeFolderTrouble::Kind::cannotCreate, c});
         }},
        {"a launch that can make no lock",
         [](const L10n& t, DiskCause c) {
             return t.launchRuntimeFolder("/run/user/1000/Lodra", {RuntimeFolderTrouble::Kind::noLock, c});
         }},
    };
    // The system's own words for every errno a cause stands for.
    std::vector<QString> systemWords;
    for (int error : {ENOSPC, EDQUOT, EROFS, EIO, ENODEV, ENXIO, EUCLEAN, EBADMSG, EACCES, EPERM, EISDIR, ENOTDIR, EFBIG})
        systemWords.push_back(QString::fromLocal8Bit(std::strerror(error)));
    // Latin letters in a Chinese sentence: only the product's name.
    const QRegularExpression latin(QStringLiteral("[A-Za-z]+"));
    for (const Place& p : places) {
        SCOPED_TRACE(p.name);
        for (const L10n* t : {&L10n::zh(), &L10n::en()}) {
            std::set<QString> seen;
            for (const DiskCause cause : allCauses()) {
                SCOPED_TRACE(std::string(nerova::diskCauseName(cause)) + (t->language == UILanguage::zh ? " zh" : " en"));
                const QString text = p.words(*t, cause);
                EXPECT_TRUE(seen.insert(text).second) << "the same words as another cause";
                EXPECT_TRUE(text.contains(t->diskCauseWhat(cause, p.folder), Qt::CaseInsensitive))
                    << "the cause is named: " << text.toStdString();
                for (const QString& words : systemWords)
                    EXPECT_FALSE(text.contains(words, Qt::CaseInsensitive)) << text.toStdString();
                if (t->language == UILanguage::zh) {
                    // A folder's path is a name, as the product's is.
                    const QString sentence = QString(text).remove(QStringLiteral("/run/user/1000/Lodra"));
                    for (auto m = latin.globalMatch(sentence); m.hasNext();)
                        EXPECT_EQ(m.next().captured(), QStringLiteral("Lodra")) << text.toStdString();
                }
                // Space is asked for only where there is none.
                if (cause != DiskCause::noSpace) {
                    for (const char* space : {"free some space", "disk space", "is full", "磁盘空间", "磁盘已满", "释放"})
                        EXPECT_FALSE(text.contains(QString::fromUtf8(space), Qt::CaseInsensitive)) << text.toStdString();
                }
            }
        }
    }
    // Only a full disk is told to free space, and an I/O error that the
    // disk may be failing.
    for (const DiskCause cause : allCauses()) {
        SCOPED_TRACE(nerova::diskCauseName(cause));
        EXPECT_EQ(L10n::en().diskCauseWords(cause).contains(QStringLiteral("free some space")), cause == DiskCause::noSpace);
        EXPECT_EQ(L10n::zh().diskCauseWords(cause).contains(QStringLiteral("释放")), cause == DiskCause::noSpace);
        EXPECT_EQ(L10n::en().diskCauseWords(cause).contains(QStringLiteral("failing")), cause == DiskCause::ioError);
        EXPECT_EQ(L10n::zh().diskCauseWords(cause).contains(QStringLiteral("损坏")), cause == DiskCause::ioError);
    }
    // Told apart from the lead no cause is named in.
    EXPECT_FALSE(L10n::en().saveFailedLost.contains(QStringLiteral("room")));
}
