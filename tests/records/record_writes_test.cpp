// The record library's writes: on a thread of their own, in the order they
// were asked for, each rule listing what it promises whether the disk
// answers slowly or not at all.
#include "Lodra/core/l10n.h"
#include "Lodra/records/record_library.h"
#include "records/record_test_support.h"
#include "support/qt_wait.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

using namespace lodra;
using namespace lodra::test;
namespace fs = std::filesystem;

namespace {

// Holds every write on the writer thread until opened.
class Gate {
public:
    void pass()
    {
        std::unique_lock lock(mutex_);
        ++waiting_;
        threads_.insert(std::this_thread::get_id());
        opened_.wait(lock, [&] { return open_; });
    }
    void open()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }
    int waiting()
    {
        std::lock_guard lock(mutex_);
        return waiting_;
    }
    std::set<std::thread::id> threads()
    {
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
    int waiting_ = 0;
    std::set<std::thread::id> threads_;
};

class RecordWritesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RecordActionsHost host;
        host.toast = [this](const QString& text) { toasts << text; };
        library = std::make_unique<RecordLibrary>(dir / "Records", dir / "Audio", englishLabels(), std::move(host));
        // Written again only when a test says so (one test below takes
        // the program's own rhythm).
        library->setRetryInterval(std::chrono::hours(1));
        library->loadNow();
    }
    std::optional<TranscriptRecord> onDisk(const QUuid& id) const
    {
        for (const auto& r : RecordStore(dir / "Records").loadAll())
            if (r.id == id)
                return r;
        return std::nullopt;
    }

    TempDir dir;
    std::unique_ptr<RecordLibrary> library;
    QStringList toasts;
};

} // namespace

// While the disk holds the writer, the window goes on: events are handled,
// a record listed at once is there, one listed once written is not yet.
// Once the disk answers, the writes land in the order they were asked for
// (the later save of a record wins, a delete after a save deletes it), on
// one thread that is not the main thread, and the outcomes come back in the
// same order.
TEST_F(RecordWritesTest, SavesWaitOnTheWriterThreadNotTheWindowAndKeepTheirOrder)
{
    Gate gate;
    library->setBeforeWrite([&] { gate.pass(); });
    TranscriptRecord live = makeRecord("live, first words", utc(2024, 5, 10, 9), RecordOrigin::live, {seg("00:00", "a")});
    const TranscriptRecord file = makeRecord("file", utc(2024, 5, 10, 8), RecordOrigin::file, {seg("00:00", "b")});
    const TranscriptRecord dropped = makeRecord("dropped", utc(2024, 5, 10, 7), RecordOrigin::dictation, {seg("00:00", "c")});

    QStringList outcomes;
    auto note = [&](const char* what) {
        return [&outcomes, what](std::error_code error) { outcomes << QString::fromLatin1(what) + (error ? "!" : ""); };
    };
    library->save(live, RecordListing::evenIfUnwritten, note("live"));
    library->save(file, RecordListing::onceWritten, note("file"));
    library->save(dropped, RecordListing::evenIfUnwritten, note("dropped"));
    library->remove(dropped, note("dropped gone"));
    live.title = "live, relabelled";
    library->save(live, RecordListing::ifStillListed, note("live again"));
    EXPECT_EQ(library->pendingWrites(), 5);

    // The writer is stuck in the first write; the main thread answers.
    WAIT_EQ(gate.waiting(), 1);
    bool answered = false;
    QTimer::singleShot(0, [&] { answered = true; });
    WAIT_TRUE(answered);
    EXPECT_TRUE(outcomes.isEmpty());
    EXPECT_EQ(library->recordById(live.id)->title, "live, relabelled"); // listed at once, changed at once
    EXPECT_TRUE(library->recordById(dropped.id)); // until its file is gone
    EXPECT_FALSE(library->recordById(file.id)) << "listed only once written";
    EXPECT_FALSE(fs::exists(dir / "Records"));

    gate.open();
    WAIT_EQ(library->pendingWrites(), 0);
    EXPECT_EQ(outcomes, (QStringList{"live", "file", "dropped", "dropped gone", "live again"}));
    EXPECT_EQ(onDisk(live.id)->title, "live, relabelled");
    EXPECT_TRUE(onDisk(file.id));
    EXPECT_FALSE(onDisk(dropped.id));
    EXPECT_TRUE(library->recordById(file.id));
    EXPECT_FALSE(library->recordById(dropped.id));
    EXPECT_EQ(gate.threads().size(), 1u);
    EXPECT_FALSE(gate.threads().contains(std::this_thread::get_id()));
    EXPECT_TRUE(toasts.isEmpty());
}

// A write that fails lists by its rule: a new record is not listed and the
// caller hears why; one listed at once stays listed, marked unsaved, and the
// user is told whether it is kept; a change of a listed record stays listed,
// unsaved, and is told; a change of a record deleted meanwhile is neither
// written nor listed.
TEST_F(RecordWritesTest, AFailedWriteListsByItsRule)
{
    const L10n& t = L10n::en();
    struct Case {
        const char* name;
        RecordListing listing;
        bool listedBefore;
        bool listedAfter;
        std::errc error;
        QStringList told;
    };
    const Case cases[] = {
        {"new, listed once written", RecordListing::onceWritten, false, false, std::errc::file_exists, {}},
        {"listed even if unwritten", RecordListing::evenIfUnwritten, false, true, std::errc::is_a_directory,
         {t.saveFailed(nerova::DiskCause::nameTaken) + t.saveFailedLost}},
        {"listed, kept until written", RecordListing::keptUntilWritten, false, true, std::errc::is_a_directory,
         {t.saveFailed(nerova::DiskCause::nameTaken) + t.saveFailedKept}},
        {"a change of a listed record", RecordListing::ifStillListed, true, true, std::errc::is_a_directory,
         {t.saveFailed(nerova::DiskCause::nameTaken)}},
    };
    const RecordStore disk(dir / "Records");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        toasts.clear();
        TranscriptRecord r = makeRecord(c.name, utc(2024, 5, 10, 9), RecordOrigin::live, {seg("00:00", "a")});
        if (c.listedBefore)
            ASSERT_FALSE(saveNow(*library, r));
        // Its file's name is taken by a folder with something in it.
        fs::remove(disk.fileFor(r.id));
        fs::create_directories(disk.fileFor(r.id) / "inside");
        r.title += " (changed)";
        EXPECT_EQ(saveNow(*library, r, c.listing), c.error);
        const auto listed = library->recordById(r.id);
        EXPECT_EQ(listed.has_value(), c.listedAfter);
        if (listed)
            EXPECT_EQ(listed->title, r.title);
        EXPECT_EQ(library->isUnsaved(r.id), c.listedAfter);
        EXPECT_EQ(library->isKeptUntilWritten(r.id), c.listing == RecordListing::keptUntilWritten);
        EXPECT_EQ(toasts, c.told);
        EXPECT_TRUE(fs::is_directory(disk.fileFor(r.id) / "inside")) << "what had its name stays";
    }

    toasts.clear();
    const TranscriptRecord gone = makeRecord("gone", utc(2024, 5, 10, 9));
    EXPECT_EQ(saveNow(*library, gone, RecordListing::ifStillListed), std::errc::no_such_file_or_directory);
    EXPECT_FALSE(library->recordById(gone.id));
    EXPECT_FALSE(fs::exists(disk.fileFor(gone.id)));
    EXPECT_TRUE(toasts.isEmpty());
}

// Records listed but not on disk are written again once writes work again
// (another write lands, or the port is told), in one round with one toast;
// what waits for one runs once it is on disk, and not at all for one the
// user deleted first. The user's "save again" is told either way.
// Nothing may tell that the disk takes writes again (space freed while only
// the records folder refused): what waits is written within seconds all the
// same, and told once.
TEST_F(RecordWritesTest, UnsavedRecordsAreWrittenSoonAfterTheDiskTakesWritesWithoutBeingTold)
{
    auto refuse = std::make_shared<std::atomic<int>>(ENOSPC);
    library->setWriteFaults([refuse](nerova::DiskCall) { return refuse->load(); });
    const TranscriptRecord kept = makeRecord("kept", utc(2024, 5, 10, 9), RecordOrigin::live, {seg("00:00", "a")});
    const TranscriptRecord lost = makeRecord("lost", utc(2024, 5, 10, 8), RecordOrigin::dictation, {seg("00:00", "b")});
    EXPECT_EQ(saveNow(*library, kept, RecordListing::keptUntilWritten), std::errc::no_space_on_device);
    EXPECT_EQ(saveNow(*library, lost, RecordListing::evenIfUnwritten), std::errc::no_space_on_device);
    int keptWritten = 0;
    library->whenWritten(kept.id, [&] { ++keptWritten; });
    toasts.clear();
    *refuse = 0;
    // The program's rhythm from now on (no round began before the disk
    // took writes again).
    library->setRetryInterval(std::chrono::milliseconds(unsavedRetryEveryMs));
    WAIT_EQ(library->unsavedCount(), 0);
    WAIT_EQ(library->pendingWrites(), 0);
    EXPECT_TRUE(onDisk(kept.id));
    EXPECT_TRUE(onDisk(lost.id));
    EXPECT_EQ(keptWritten, 1);
    EXPECT_EQ(toasts, QStringList{L10n::en().toastSavedLate(2)});
}

TEST_F(RecordWritesTest, UnsavedRecordsAreWrittenOnceWritesWorkAgain)
{
    const L10n& t = L10n::en();
    auto refuse = std::make_shared<std::atomic<int>>(ENOSPC);
    library->setWriteFaults([refuse](nerova::DiskCall) { return refuse->load(); });
    int unsavedSignals = 0, writesWork = 0;
    QObject::connect(library.get(), &RecordLibrary::unsavedChanged, [&] { ++unsavedSignals; });
    QObject::connect(library.get(), &RecordLibrary::writesWorkAgain, [&] { ++writesWork; });
    const TranscriptRecord live = makeRecord("live", utc(2024, 5, 10, 9), RecordOrigin::live, {seg("00:00", "a")});
    const TranscriptRecord dictation = makeRecord("dictation", utc(2024, 5, 10, 8), RecordOrigin::dictation, {seg("00:00", "b")});
    const TranscriptRecord deleted = makeRecord("deleted", utc(2024, 5, 10, 7), RecordOrigin::live, {seg("00:00", "c")});
    EXPECT_EQ(saveNow(*library, dictation, RecordListing::evenIfUnwritten), std::errc::no_space_on_device);
    EXPECT_EQ(saveNow(*library, deleted, RecordListing::evenIfUnwritten), std::errc::no_space_on_device);
    EXPECT_EQ(saveNow(*library, live, RecordListing::keptUntilWritten), std::errc::no_space_on_device);
    EXPECT_EQ(library->unsavedCount(), 3);
    EXPECT_EQ(library->lostAtQuit(), 2);
    // The newest listed, of all of them and of those a quit would lose.
    EXPECT_EQ(library->newestUnsaved(false), live.id);
    EXPECT_EQ(library->newestUnsaved(true), deleted.id);
    int liveWritten = 0, deletedWritten = 0;
    library->whenWritten(live.id, [&] { ++liveWritten; });
    library->whenWritten(deleted.id, [&] { ++deletedWritten; });
    EXPECT_EQ(liveWritten, 0);

    // Deleting one that was never written: it goes, and nothing waits for it.
    ASSERT_FALSE(removeNow(*library, deleted));
    EXPECT_FALSE(library->isUnsaved(deleted.id));
    EXPECT_EQ(library->unsavedCount(), 2);
    EXPECT_EQ(library->newestUnsaved(true), dictation.id);

    // "Save again" while the disk still refuses: told again, still unsaved.
    toasts.clear();
    library->actions()->saveAgainById(dictation.id.toString(QUuid::WithoutBraces));
    WAIT_EQ(library->pendingWrites(), 0);
    EXPECT_EQ(toasts, QStringList{t.saveFailed(nerova::DiskCause::noSpace) + t.saveFailedLost});
    EXPECT_TRUE(library->isUnsaved(dictation.id));

    // Room again: another record lands, and the others follow it.
    *refuse = 0;
    toasts.clear();
    const TranscriptRecord later = makeRecord("later", utc(2024, 5, 10, 10), RecordOrigin::file, {seg("00:00", "d")});
    EXPECT_FALSE(saveNow(*library, later, RecordListing::onceWritten));
    WAIT_EQ(library->unsavedCount(), 0);
    WAIT_EQ(library->pendingWrites(), 0);
    EXPECT_TRUE(onDisk(live.id));
    EXPECT_TRUE(onDisk(dictation.id));
    EXPECT_FALSE(onDisk(deleted.id));
    EXPECT_EQ(liveWritten, 1);
    EXPECT_EQ(deletedWritten, 0);
    EXPECT_EQ(writesWork, 1);
    EXPECT_EQ(toasts, QStringList{t.toastSavedLate(2)});
    // Once on disk, what waits for it runs at once.
    library->whenWritten(live.id, [&] { ++liveWritten; });
    EXPECT_EQ(liveWritten, 2);

    // Told by the port (a journal is on the disk again): the same round.
    *refuse = EDQUOT;
    EXPECT_EQ(saveNow(*library, later, RecordListing::evenIfUnwritten), std::errc(EDQUOT));
    *refuse = 0;
    toasts.clear();
    library->retryUnsaved();
    WAIT_EQ(library->unsavedCount(), 0);
    WAIT_EQ(library->pendingWrites(), 0);
    EXPECT_EQ(toasts, QStringList{t.toastSavedLate(1)});
    EXPECT_GT(unsavedSignals, 0);
}
