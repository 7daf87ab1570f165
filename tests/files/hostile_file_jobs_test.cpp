// Hostile files through the file queue, over a recognizer that hears "hello"
// in any audio it gets: what is not audio, what is cut short and what lies
// about its length each end as the row says, and the queue goes on. A record
// that cannot be written keeps its transcript with the job.
#include "file_test_support.h"

#include "Lodra/core/error_text.h"
#include "support/hostile_audio.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace lodra;
using namespace lodra::test;
using Kind = JobStatus::Kind;

namespace {

const ScriptedEngine::Script hello{{finalEvent("hello", std::pair{0.5, 1.0})}, {}};

// The file's samples as the decoder delivers them, in seconds.
double decodedSeconds(const fs::path& file)
{
    std::size_t samples = 0;
    try {
        auto stream = nerova::AudioFileSource::load(file, 16000);
        while (auto chunk = stream.next())
            samples += chunk->samples.size();
    } catch (const std::exception&) {
    }
    return static_cast<double>(samples) / 16000.0;
}

class HostileFileJobs : public ::testing::Test {
protected:
    QueueHarness h;
    FileJobLog log;
    std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>(std::vector{hello});
    TempDir dir;

    FileQueue& queue()
    {
        h.engines = [this](const RecognizerRequest&) { return engine; };
        return h.make();
    }
    void TearDown() override { h.stop(); }
    QVariant role(int row, FileQueue::Role r) const { return h.queue->data(h.queue->index(row), r); }
};

} // namespace

TEST_F(HostileFileJobs, EachEndsAsItsRowSaysAndTheFilesAfterItStillRun)
{
    ASSERT_EQ(::mkfifo((dir / "fifo.wav").c_str(), 0600), 0);
    fs::create_directory(dir / "folder.wav");
    fs::copy_file(audioFixture("speech16k.wav"), dir / "other.wav");
    writeBytes(dir / "playlist.mp3", "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:10.0,\n"
                                     "other.wav\n#EXT-X-ENDLIST\n");
    writeBytes(dir / "list.mp3", "ffconcat version 1.0\nfile 'other.wav'\n");
    // The same FLAC claiming 49 days or one second in its header.
    const std::string flac = readBytes(audioFixture("speech.flac"));
    writeBytes(dir / "days.flac", flacClaiming(flac, std::uint64_t(49) * 86400 * 22050));
    writeBytes(dir / "second.flac", flacClaiming(flac, 22050));
    writeBytes(dir / "one-hertz.wav", wavClaiming(1, 263'000));

    const L10n& t = L10n::en();
    auto reason = [&](nerova::ErrorReason r, const char* file) {
        return errorTemplate(r, UILanguage::en).replace(QStringLiteral("{1}"), QString::fromLatin1(file));
    };
    struct Case {
        fs::path file;
        Kind status;
        QString failure; // the start of the row's line
        double seconds = 0; // the record's length, for a done job
    };
    const std::vector<Case> cases{
        {dir / "fifo.wav", Kind::failed, reason(nerova::ErrorReason::fileNotMedia, "fifo.wav")},
        {dir / "folder.wav", Kind::failed, reason(nerova::ErrorReason::fileNotMedia, "folder.wav")},
        {"/dev/zero", Kind::failed, reason(nerova::ErrorReason::fileNotMedia, "zero")},
        {dir / "playlist.mp3", Kind::failed, reason(nerova::ErrorReason::fileNotMedia, "playlist.mp3")},
        {dir / "list.mp3", Kind::failed, reason(nerova::ErrorReason::fileNotMedia, "list.mp3")},
        // Half of the file's samples reach the recognizer, which hears
        // "hello" in them: the job still fails, saving nothing.
        {audioFixture("truncated_data.wav"), Kind::failed, QStringLiteral("“truncated_data.wav” is damaged or truncated: only 0:00.9 of 0:01.9")},
        {dir / "days.flac", Kind::failed, QStringLiteral("“days.flac” is damaged or truncated")},
        {dir / "one-hertz.wav", Kind::failed, QStringLiteral("“one-hertz.wav” claims a sample rate of 1 Hz")},
        {dir / "second.flac", Kind::done, {}, decodedSeconds(dir / "second.flac")},
        {audioFixture("speech16k.wav"), Kind::done, {}, decodedSeconds(audioFixture("speech16k.wav"))},
    };
    FileQueue& q = queue();
    QList<QUrl> urls;
    for (const Case& c : cases)
        urls.append(fileUrl(c.file));
    q.enqueue(urls);
    ASSERT_TRUE(waitFor([&] { return h.idle() && q.jobs().back().status.kind != Kind::queued; }, 60000))
        << "the queue stopped at a job that never ended";

    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string());
        const FileJob& job = q.jobs().at(static_cast<std::size_t>(row));
        EXPECT_EQ(job.status.kind, c.status);
        const QString failure = role(row, FileQueue::FailureRole).toString();
        EXPECT_TRUE(failure.startsWith(c.failure)) << failure.toStdString();
        EXPECT_FALSE(role(row, FileQueue::UnsavedRole).toBool());
        if (c.status == Kind::done) {
            const auto saved = std::find_if(h.port->records.begin(), h.port->records.end(),
                                            [&](const TranscriptRecord& r) { return job.recordID == r.id; });
            ASSERT_NE(saved, h.port->records.end());
            EXPECT_EQ(saved->duration, std::llround(c.seconds)) << "the length decoded, not the header's";
        }
        ++row;
    }
    EXPECT_EQ(h.port->records.size(), 2) << "a record only for each whole file";
    EXPECT_EQ(std::count(h.toasts.begin(), h.toasts.end(), t.toastFileDone(QStringLiteral("second.flac"))), 1);
    EXPECT_EQ(std::count_if(h.toasts.begin(), h.toasts.end(),
                            [&](const QString& toast) { return toast.endsWith(t.toastFileDone(QString())); }),
              2)
        << "finished only for whole files";

    // Worded in the interface language of the moment.
    EXPECT_TRUE(q.data(q.index(0), FileQueue::FailureRole).toString().contains(QStringLiteral("fifo.wav")));
}

TEST_F(HostileFileJobs, ARecordThatCannotBeWrittenKeepsItsTranscriptWithTheJobUntilSavedAgain)
{
    FileQueue& q = queue();
    h.port->failWith = std::make_error_code(std::errc::no_space_on_device);
    q.enqueue({fileUrl(audioFixture("speech16k.wav"))});
    ASSERT_TRUE(waitFor([&] { return h.idle(); }));

    const L10n& t = L10n::en();
    const FileJob failed = q.jobs().at(0);
    EXPECT_EQ(failed.status.kind, Kind::failed);
    EXPECT_FALSE(failed.recordID);
    ASSERT_TRUE(failed.unsaved) << "the transcript was thrown away";
    ASSERT_EQ(failed.unsaved->segments.size(), 1);
    EXPECT_EQ(failed.unsaved->segments[0].text, QStringLiteral("hello"));
    EXPECT_TRUE(role(0, FileQueue::UnsavedRole).toBool());
    // Why, in the user's words: the system's own are for the log.
    EXPECT_EQ(role(0, FileQueue::FailureRole).toString(), t.saveFailed(nerova::DiskCause::noSpace));
    EXPECT_EQ(h.toasts.back(), t.saveFailed(nerova::DiskCause::noSpace));
    EXPECT_TRUE(h.port->records.isEmpty());

    // Still no room: the text stays, and the user is told again.
    q.saveAgain(failed.id);
    ASSERT_TRUE(waitFor([&] { return h.idle(); }));
    EXPECT_TRUE(q.jobs().at(0).unsaved);
    EXPECT_EQ(std::count(h.toasts.begin(), h.toasts.end(), t.saveFailed(nerova::DiskCause::noSpace)), 2);

    // Room again: saved as it would have been the first time.
    h.port->failWith = {};
    q.saveAgain(failed.id);
    ASSERT_TRUE(waitFor([&] { return h.idle(); }));
    const FileJob& done = q.jobs().at(0);
    EXPECT_EQ(done.status.kind, Kind::done);
    EXPECT_FALSE(done.unsaved);
    EXPECT_TRUE(role(0, FileQueue::FailureRole).toString().isEmpty());
    ASSERT_EQ(h.port->records.size(), 1);
    EXPECT_EQ(done.recordID, h.port->records[0].id);
    EXPECT_EQ(h.port->records[0].id, failed.unsaved->id);
    EXPECT_EQ(h.port->records[0].segments, failed.unsaved->segments);
    EXPECT_EQ(h.toasts.back(), t.toastFileDone(QStringLiteral("speech16k.wav")));
}

TEST_F(HostileFileJobs, ARecordRefusedByAFolderThatIsNotUsedSaysWhichFolderAndWhyNotTheDisk)
{
    // The user's own records, moved to another place and linked back:
    // Lodra does not follow the link, and says so.
    const fs::path data = dir / "Lodra";
    fs::create_directories(dir / "elsewhere");
    fs::create_directories(data);
    fs::create_directory_symlink(dir / "elsewhere", data / "Records");
    h.port = std::make_unique<MemoryRecordPort>(RecordStore(data / "Records", data));
    FileQueue& q = queue();
    q.enqueue({fileUrl(audioFixture("speech16k.wav"))});
    ASSERT_TRUE(waitFor([&] { return h.idle(); }));

    const RefusedFolder link{RefusedFolder::Role::records, data / "Records", {nerova::ForeignFolder::Why::notFolder, 0},
                             dir / "elsewhere"};
    const FileJob failed = q.jobs().at(0);
    EXPECT_EQ(failed.status.kind, Kind::failed);
    ASSERT_TRUE(failed.unsaved) << "the transcript stays with the job";
    EXPECT_EQ(h.toasts.back(), L10n::en().toastSaveRefused(link));
    EXPECT_EQ(role(0, FileQueue::FailureRole).toString(), L10n::en().toastSaveRefused(link));
    // The row's line follows the language.
    h.feature->texts.setLanguage(UILanguage::zh);
    q.refreshTexts();
    EXPECT_EQ(role(0, FileQueue::FailureRole).toString(), L10n::zh().toastSaveRefused(link));
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere")) << "nothing written through the link";

    // The folder put in place of the link: saved again as the first time.
    fs::remove(data / "Records");
    fs::rename(dir / "elsewhere", data / "Records");
    q.saveAgain(failed.id);
    ASSERT_TRUE(waitFor([&] { return h.idle(); }));
    EXPECT_EQ(q.jobs().at(0).status.kind, Kind::done);
    EXPECT_EQ(RecordStore(data / "Records", data).loadAll().size(), 1);
}

TEST_F(HostileFileJobs, AJobPutAwayWhileItsSaveIsUnderWayLeavesNoRecord)
{
    h.port = std::make_unique<MemoryRecordPort>(RecordStore(dir / "Records"));
    FileQueue& q = queue();
    h.port->failWith = std::make_error_code(std::errc::io_error);
    q.enqueue({fileUrl(audioFixture("speech16k.wav"))});
    ASSERT_TRUE(waitFor([&] { return h.idle(); }));
    ASSERT_TRUE(q.jobs().at(0).unsaved);

    // The disk takes writes again and the transcript is written, but the
    // user puts the row away before that write came back: what landed goes
    // with it.
    h.port->failWith = {};
    for (const bool byHand : {true, false}) {
        SCOPED_TRACE(byHand ? "saved again by hand" : "saved again as writes work again");
        if (q.count() == 0) {
            h.port->failWith = std::make_error_code(std::errc::io_error);
            q.enqueue({fileUrl(audioFixture("speech16k.wav"))});
            ASSERT_TRUE(waitFor([&] { return h.idle(); }));
            h.port->failWith = {};
        }
        const QString id = q.jobs().at(0).id;
        if (byHand)
            q.saveAgain(id);
        else
            q.saveAgainQuietly();
        q.cancelJob(id);
        ASSERT_TRUE(waitFor([&] { return h.idle(); }));
        EXPECT_EQ(q.count(), 0);
        EXPECT_TRUE(h.port->records.isEmpty());
        EXPECT_TRUE(RecordStore(dir / "Records").loadAll().isEmpty());
    }
}
