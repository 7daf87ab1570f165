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
// caller hears why; one listed at once stays listed and the user is told; a
// change of a listed record stays listed and is told; a change of a record
// deleted meanwhile is neither written nor listed.
TEST_F(RecordWritesTest, AFailedWriteListsByItsRule)
{
    struct Case {
        const char* name;
        RecordListing listing;
        bool listedBefore;
        bool listedAfter;
        std::errc error;
        bool told;
    };
    const Case cases[] = {
        {"new, listed once written", RecordListing::onceWritten, false, false, std::errc::file_exists, false},
        {"listed even if unwritten", RecordListing::evenIfUnwritten, false, true, std::errc::is_a_directory, true},
        {"a change of a listed record", RecordListing::ifStillListed, true, true, std::errc::is_a_directory, true},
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
        EXPECT_EQ(toasts, c.told ? QStringList{L10n::en().toastSaveFailed} : QStringList{});
        EXPECT_TRUE(fs::is_directory(disk.fileFor(r.id) / "inside")) << "what had its name stays";
    }

    toasts.clear();
    const TranscriptRecord gone = makeRecord("gone", utc(2024, 5, 10, 9));
    EXPECT_EQ(saveNow(*library, gone, RecordListing::ifStillListed), std::errc::no_such_file_or_directory);
    EXPECT_FALSE(library->recordById(gone.id));
    EXPECT_FALSE(fs::exists(disk.fileFor(gone.id)));
    EXPECT_TRUE(toasts.isEmpty());
}
