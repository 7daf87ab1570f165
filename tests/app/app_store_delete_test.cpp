// A delete is final, writer by writer and moment by moment: a live session's
// record deleted while its journal was not made yet, while its journal's
// lines were held back, while its record's write was under way or refused,
// while the user's Save again or a retry of it was under way on a disk that
// takes writes again, or once all was saved; a dictation deleted while not
// written. Once the
// disk takes writes again, and past several of every writer's retries,
// nothing of it is on disk, nothing of it is listed, its disk is no trouble
// any more, and no toast says it was saved; a later launch finds nothing to
// bring back.
#include "store_fixture.h"
#include "support/toast_log.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace lodra;
using namespace lodra::test;

namespace {

// The files under `folder`; none when it is missing.
std::vector<std::string> filesIn(const fs::path& folder)
{
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_directory())
            out.push_back(fs::relative(it->path(), folder).string());
    }
    return out;
}

// Holds the records' writer thread at its next write until let go.
struct WriterGate {
    std::mutex mutex;
    std::condition_variable changed;
    bool closed = false;
    void close()
    {
        std::lock_guard lock(mutex);
        closed = true;
    }
    void open()
    {
        {
            std::lock_guard lock(mutex);
            closed = false;
        }
        changed.notify_all();
    }
    void pass()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return !closed; });
    }
};

} // namespace

TEST_F(StoreTest, NothingOfADeletedTranscriptIsWrittenOrComesBackWhateverItsWritersWereDoing)
{
    // The errors the session's disk and the records' writes meet, while set.
    auto journalError = std::make_shared<std::atomic<int>>(0);
    adjustServices = [journalError](AppServices& services) {
        services.sessionDiskFaults = [journalError](nerova::DiskCall) { return journalError->load(); };
    };
    writeSettings(R"({"lodra.diarization": false, "lodra.saveAudio": true})");
    AppStore& s = makeStore();
    auto recordError = std::make_shared<std::atomic<int>>(0);
    s.records()->setWriteFaults([recordError](nerova::DiskCall) { return recordError->load(); });
    auto gate = std::make_shared<WriterGate>();
    s.records()->setBeforeWrite([gate] { gate->pass(); });
    ToastLog toasts(*s.toaster());
    const L10n& t = s.strings();
    const fs::path sessions = dataRoot() / "Sessions";
    const fs::path records = dataRoot() / "Records";

    enum class Writer { live, dictation };
    // A write of the unsaved record again, under way (the disk taking
    // writes again) when the delete comes.
    enum class Again { none, savedByUser, retried };
    struct Case {
        const char* moment;
        Writer writer;
        int journal;       // the error the session's journal meets (0: none)
        int record;        // the error the record's write meets (0: none)
        bool inFlight;     // the record's write is under way when the delete comes
        bool unsaved;      // listed as not on disk when the delete comes
        Again again = Again::none;
    };
    const Case cases[] = {
        {"the journal is not made yet, the record refused", Writer::live, ENOSPC, EIO, false, true},
        {"the journal is not made yet, the record saved", Writer::live, EROFS, 0, false, false},
        {"the journal's lines held back, the record refused", Writer::live, EIO, ENOSPC, false, true},
        {"the record's write under way right after Stop", Writer::live, 0, 0, true, false},
        {"the record's write under way, the journal not made", Writer::live, ENOSPC, 0, true, false},
        {"the record refused, its journal on the disk", Writer::live, 0, EDQUOT, false, true},
        {"everything saved", Writer::live, 0, 0, false, false},
        {"a dictation not written", Writer::dictation, 0, ENOSPC, false, true},
        {"a dictation whose write is under way", Writer::dictation, 0, 0, true, false},
        {"the user's Save again under way", Writer::live, 0, EDQUOT, false, true, Again::savedByUser},
        {"a retry of a dictation under way", Writer::dictation, 0, EIO, false, true, Again::retried},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moment);
        const qsizetype toastsBefore = toasts.texts().size();
        *journalError = c.journal;
        *recordError = c.record;
        if (c.inFlight)
            gate->close();
        QUuid id;
        if (c.writer == Writer::live) {
            s.live()->toggleRecording();
            if (c.journal)
                WAIT_TRUE(s.live()->diskTrouble());
            s.live()->handleEvent({LiveEvent::Kind::final, QStringLiteral("words the user deletes")});
            s.tick();
            s.live()->toggleRecording();
            s.live()->handleEvent({LiveEvent::Kind::finished});
            ASSERT_TRUE(s.records()->actions()->selectedRecord());
            id = s.records()->actions()->selectedRecord()->id;
        } else {
            s.dictation()->handleDictationResult("dictated", {{"00:00", "dictated"}}, 1);
            id = s.records()->dictationRecords().front().id;
        }
        if (!c.inFlight) {
            WAIT_EQ(s.records()->pendingWrites(), 0);
            EXPECT_EQ(s.records()->isUnsaved(id), c.unsaved);
        }
        if (c.again != Again::none) {
            // The records' disk takes writes again; the write of it again
            // is held at the writer until the delete is asked for.
            *recordError = 0;
            gate->close();
            if (c.again == Again::savedByUser)
                s.records()->saveAgain(id);
            else
                s.records()->retryUnsaved();
            WAIT_EQ(s.records()->pendingWrites(), 1);
        }

        // Deleted as the user does, confirmed.
        s.records()->actions()->requestDelete(id.toString(QUuid::WithoutBraces));
        s.records()->actions()->deleteRecord();
        // The disk takes every write again, and the writer goes on.
        *journalError = 0;
        *recordError = 0;
        gate->open();
        WAIT_EQ(s.records()->pendingWrites(), 0);
        EXPECT_FALSE(s.records()->recordById(id));
        // Past several retries of every writer (half a second each), and
        // what follows a save: nothing of it came.
        waitUntil([] { return false; }, 2000);
        WAIT_TRUE(s.live()->pendingWork() == 0);
        EXPECT_FALSE(s.records()->recordById(id));
        EXPECT_EQ(s.records()->unsavedCount(), 0);
        EXPECT_FALSE(s.live()->diskTrouble());
        EXPECT_EQ(filesIn(records), std::vector<std::string>{});
        EXPECT_EQ(filesIn(sessions), std::vector<std::string>{});
        EXPECT_EQ(filesIn(dataRoot() / "Audio"), std::vector<std::string>{});
        toasts.waitIdle();
        const QStringList told = toasts.texts().mid(toastsBefore);
        for (const QString& saved : {t.toastSessionSafeAgain, t.toastSavedLate(1)})
            EXPECT_FALSE(told.contains(saved)) << told.join(" | ").toStdString();
    }

    // A later launch: nothing to recover, nothing listed.
    store.reset();
    ASSERT_TRUE(waitForBackgroundWork(20000));
    AppStore& next = makeStore();
    WAIT_TRUE(next.records()->loaded() && !next.live()->recovering());
    EXPECT_EQ(next.records()->count(), 0);
    EXPECT_EQ(filesIn(records), std::vector<std::string>{});
    EXPECT_EQ(filesIn(sessions), std::vector<std::string>{});
}
