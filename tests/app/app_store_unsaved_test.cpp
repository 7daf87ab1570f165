// Transcripts the disk or their folder refused: whatever the cause, a
// transcript that is not on disk is never shown or told as saved. Its rows
// and its page say so, the words at Stop say whether it is kept, a quit
// that would lose it asks first (or tells the desktop once the window is
// gone), and it is written once writes work again, or saved again by hand.
#include "store_fixture.h"
#include "support/full_disk.h"
#include "support/toast_log.h"

#include <QSignalSpy>

#include <atomic>

#include <sys/stat.h>
#include <unistd.h>

using namespace lodra;
using namespace lodra::test;

namespace {

class RecordingNotifier final : public DoneNotifier {
public:
    void post(const QString& title, const QString& body) override { posted.emplace_back(title, body); }
    std::vector<std::pair<QString, QString>> posted;
};

// The row of `id` in one of the screens' lists: whether it says "not saved".
std::optional<bool> rowSaysUnsaved(const QAbstractItemModel& rows, const QUuid& id)
{
    const QString key = id.toString(QUuid::WithoutBraces).toUpper();
    for (int row = 0; row < rows.rowCount(); ++row) {
        const QModelIndex at = rows.index(row, 0);
        if (rows.data(at, RecordListModel::IdRole).toString() == key)
            return rows.data(at, RecordListModel::UnsavedRole).toBool();
    }
    return std::nullopt;
}

bool onDisk(const fs::path& dataRoot, const QUuid& id)
{
    return fs::exists(RecordStore(dataRoot / "Records").fileFor(id));
}

} // namespace

TEST_F(StoreTest, ATranscriptThatIsNotWrittenSaysSoUntilItIsWhateverTheCause)
{
    LODRA_REQUIRE(::geteuid() == 0, "root, for a small file system of the test's own (tmpfs) and other users' folders");
    // The error the disk gives every write, while set (the causes a root
    // test cannot meet for real: a spent quota, a refused permission).
    auto injected = std::make_shared<std::atomic<int>>(0);
    adjustServices = [injected](AppServices& services) {
        services.sessionDiskFaults = [injected](nerova::DiskCall) { return injected->load(); };
    };
    struct Cause {
        const char* name;
        // The data folder is a small disk of its own.
        std::optional<FullDisk::Shape> disk;
        // Brings the trouble about (`beforeStart`: before the store is made).
        std::function<void(FullDisk*, const fs::path& data)> make;
        std::function<void(FullDisk*, const fs::path& data)> mend;
        bool beforeStart = false;
        // The session's journal is on the disk while its record is not: a
        // later launch saves it, and a quit does not lose it.
        bool kept = false;
        // Mended, the transcripts are written without the user: the journal
        // that was refused too is taken again, and so are they.
        bool byItself = true;
        // The words of a refused folder, not the disk's.
        bool refusedFolder = false;
        // Why the disk did not take them, as the user is told.
        nerova::DiskCause cause = nerova::DiskCause::other;
    };
    auto setInjected = [injected](int error) { return [injected, error](FullDisk*, const fs::path&) { *injected = error; }; };
    const Cause causes[] = {
        {"no free block", FullDisk::Shape{.size = "512k"}, [](FullDisk* d, const fs::path&) { d->fill(); },
         [](FullDisk* d, const fs::path&) { d->makeRoom(); }, false, false, true, false, nerova::DiskCause::noSpace},
        {"no free inode", FullDisk::Shape{.size = "1m", .inodes = 64}, [](FullDisk* d, const fs::path&) { d->fillInodes(); },
         [](FullDisk* d, const fs::path&) { d->makeRoom(); }, false, false, true, false, nerova::DiskCause::noFreeFiles},
        {"a disk mounted read-only", FullDisk::Shape{.size = "1m"},
         [](FullDisk* d, const fs::path&) { ASSERT_TRUE(d->setReadOnly(true)); },
         [](FullDisk* d, const fs::path&) { ASSERT_TRUE(d->setReadOnly(false)); }, false, false, true, false,
         nerova::DiskCause::readOnly},
        {"the user's quota spent", std::nullopt, setInjected(EDQUOT), setInjected(0), false, false, true, false,
         nerova::DiskCause::noSpace},
        {"an I/O error", std::nullopt, setInjected(EIO), setInjected(0), false, false, true, false,
         nerova::DiskCause::ioError},
        {"writes not permitted", std::nullopt, setInjected(EACCES), setInjected(0), false, false, true, false,
         nerova::DiskCause::noPermission},
        {"a records folder every user may write in", std::nullopt,
         [](FullDisk*, const fs::path& data) { ASSERT_EQ(::chmod((data / "Records").c_str(), 0777), 0); },
         [](FullDisk*, const fs::path& data) { ASSERT_EQ(::chmod((data / "Records").c_str(), 0700), 0); }, false, true,
         false, true},
        {"a data folder every user may write in", std::nullopt,
         [](FullDisk*, const fs::path& data) {
             fs::create_directories(data);
             ASSERT_EQ(::chmod(data.c_str(), 0777), 0);
         },
         [](FullDisk*, const fs::path& data) { ASSERT_EQ(::chmod(data.c_str(), 0700), 0); }, true, false, false, true},
    };
    for (const Cause& c : causes) {
        SCOPED_TRACE(c.name);
        store.reset();
        ASSERT_TRUE(waitForBackgroundWork(20000));
        fs::remove_all(dataRoot());
        *injected = 0;
        std::optional<FullDisk> disk;
        if (c.disk) {
            disk.emplace(dataRoot(), *c.disk);
            ASSERT_TRUE(disk->mounted());
        }
        FullDisk* d = disk ? &*disk : nullptr;
        auto notifier = std::make_shared<RecordingNotifier>();
        adjustServices = [injected, notifier](AppServices& services) {
            services.sessionDiskFaults = [injected](nerova::DiskCall) { return injected->load(); };
            services.notifier = notifier;
        };
        if (c.beforeStart)
            c.make(d, dataRoot());
        AppStore& s = makeStore();
        s.records()->setWriteFaults([injected](nerova::DiskCall) { return injected->load(); });
        ToastLog toasts(*s.toaster());
        if (!c.beforeStart)
            c.make(d, dataRoot());

        // A live session and a dictation while it lasts. A journal the disk
        // refuses is told at once, and the session is stopped after that.
        s.live()->toggleRecording();
        if (!c.kept && !c.refusedFolder)
            WAIT_TRUE(s.live()->diskTrouble());
        s.live()->handleEvent({LiveEvent::Kind::final, QStringLiteral("said while it could not be written")});
        s.tick();
        // From Stop on, each save is told once: by what became of it.
        const qsizetype toldBeforeStop = toasts.texts().size();
        s.live()->toggleRecording();
        s.live()->handleEvent({LiveEvent::Kind::finished});
        ASSERT_TRUE(s.records()->actions()->selectedRecord());
        const QUuid session = s.records()->actions()->selectedRecord()->id;
        s.dictation()->handleDictationResult("dictated", {{"00:00", "dictated"}}, 1);
        const QUuid dictation = s.records()->dictationRecords().front().id;
        WAIT_EQ(s.records()->pendingWrites(), 0);
        ASSERT_FALSE(onDisk(dataRoot(), session));
        ASSERT_FALSE(onDisk(dataRoot(), dictation));

        // Told at Stop what becomes of each, by its cause.
        const L10n& t = s.strings();
        const QString why = c.refusedFolder ? t.toastSaveRefused(*s.records()->unusedFolder()) : t.saveFailed(c.cause);
        // The session on a disk that refuses its journal was told so, by its cause.
        if (!c.kept && !c.refusedFolder)
            EXPECT_TRUE(toasts.texts().contains(t.sessionAtRisk(c.cause))) << toasts.texts().join(" | ").toStdString();
        const QString sessionWords = why + (c.kept ? (c.refusedFolder ? t.saveRefusedKept : t.saveFailedKept)
                                                   : (c.refusedFolder ? t.saveRefusedLost : t.saveFailedLost));
        EXPECT_TRUE(toasts.texts().contains(sessionWords)) << toasts.texts().join(" | ").toStdString();
        EXPECT_FALSE(toasts.texts().mid(toldBeforeStop).contains(t.sessionAtRisk(c.cause)))
            << "the session's save told twice: " << toasts.texts().join(" | ").toStdString();
        EXPECT_TRUE(toasts.texts().contains(why + (c.refusedFolder ? t.saveRefusedLost : t.saveFailedLost)));
        // Their rows and the page say so.
        EXPECT_EQ(rowSaysUnsaved(*s.records()->recent(), session), true);
        EXPECT_EQ(rowSaysUnsaved(*s.records()->history(), session), true);
        EXPECT_EQ(rowSaysUnsaved(*s.records()->dictation(), dictation), true);
        const QVariantMap page = s.records()->actions()->selectedRecordValue().toMap();
        EXPECT_TRUE(page.value("unsaved").toBool());
        EXPECT_EQ(page.value("unsavedKept").toBool(), c.kept);
        EXPECT_EQ(page.value("unsavedWhy").toString(), c.refusedFolder ? QString() : t.unsavedWhy(c.cause));
        EXPECT_EQ(s.records()->unsavedCount(), 2);

        // A quit asks first while one would be lost; told to stay, it stays.
        QSignalSpy quits(s.unsavedAtQuit(), &UnsavedAtQuit::quitConfirmed);
        QSignalSpy ends(&s, &AppStore::quitRequested);
        EXPECT_EQ(s.unsavedAtQuit()->lostAtQuit(), c.kept ? 1 : 2);
        s.quitApplication();
        EXPECT_TRUE(s.unsavedAtQuit()->asking());
        const std::optional<nerova::DiskCause> shared = c.refusedFolder ? std::nullopt : std::optional(c.cause);
        EXPECT_EQ(s.unsavedAtQuit()->message(), t.quitAskBody(c.kept ? 1 : 2, shared));
        EXPECT_EQ(ends.count(), 0);
        s.unsavedAtQuit()->answer(false);
        EXPECT_FALSE(s.unsavedAtQuit()->asking());
        EXPECT_EQ(ends.count(), 0);
        // Had the program ended now (another launch's -lodraQuit, a signal),
        // the desktop would have been told.
        EXPECT_TRUE(s.unsavedAtQuit()->tellAsTheProgramEnds());
        ASSERT_EQ(notifier->posted.size(), 1u);
        EXPECT_EQ(notifier->posted[0].second, t.unsavedAtQuit(c.kept ? 1 : 2, c.kept ? 1 : 0, shared));

        // Mended: written again by themselves, or by the user's "save again".
        const qsizetype toldBeforeMend = toasts.texts().size();
        c.mend(d, dataRoot());
        if (!c.byItself) {
            s.records()->actions()->saveAgainById(session.toString(QUuid::WithoutBraces));
            s.records()->actions()->saveAgainById(dictation.toString(QUuid::WithoutBraces));
        }
        EXPECT_TRUE(waitUntil([&] { return onDisk(dataRoot(), session) && onDisk(dataRoot(), dictation); }, 20000));
        WAIT_EQ(s.records()->unsavedCount(), 0);
        EXPECT_EQ(rowSaysUnsaved(*s.records()->recent(), session), false);
        EXPECT_EQ(rowSaysUnsaved(*s.records()->dictation(), dictation), false);
        EXPECT_FALSE(s.records()->actions()->selectedRecordValue().toMap().value("unsaved").toBool());
        const QStringList told = toasts.texts();
        EXPECT_TRUE(told.contains(t.toastSavedLate(2)) || told.count(t.toastSavedLate(1)) == 2)
            << told.join(" | ").toStdString();
        // Saved late, told so once: not also as the session's disk coming back.
        EXPECT_FALSE(told.mid(toldBeforeMend).contains(t.toastSessionSafeAgain)) << told.join(" | ").toStdString();
        // Nothing to ask or tell at quit any more.
        s.quitApplication();
        EXPECT_FALSE(s.unsavedAtQuit()->asking());
        EXPECT_EQ(ends.count(), 1);
        EXPECT_FALSE(s.unsavedAtQuit()->tellAsTheProgramEnds());
        EXPECT_EQ(notifier->posted.size(), 1u);
        WAIT_TRUE(s.live()->pendingWork() == 0);
        store.reset();
        ASSERT_TRUE(waitForBackgroundWork(20000));
    }
}
