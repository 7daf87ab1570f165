// The live session as the store runs it: the dictation it cancels, the record
// it saves through the records library and opens, a kept recording that
// arrives after the record was saved (attached in place, played, deleted
// with its record), and a session whose record could not be saved, found
// again at the next start.
#include "Lodra/core/background.h"
#include "Lodra/records/record_audio.h"
#include "Nerova/engines/audio_file_writer.h"
#include "store_fixture.h"

#include <algorithm>
#include <fstream>

using namespace lodra;
using namespace lodra::test;

namespace {

// A session that says `text` and is stopped; returns the saved record's id.
QUuid runSession(AppStore& s, const char* text)
{
    s.live()->toggleRecording();
    s.live()->handleEvent({LiveEvent::Kind::final, QString::fromUtf8(text)});
    s.tick();
    s.tick();
    s.live()->toggleRecording();
    s.live()->handleEvent({LiveEvent::Kind::finished});
    EXPECT_FALSE(s.live()->recording());
    return s.records()->actions()->selectedRecord() ? s.records()->actions()->selectedRecord()->id : QUuid();
}

} // namespace

TEST_F(StoreTest, ASessionCancelsDictationFirstAndEndsAsASavedOpenedRecord)
{
    AppStore& s = makeStore();
    s.setView(AppView::files);
    s.live()->toggleRecording();
    EXPECT_EQ(s.view(), AppView::live);
    const auto& calls = log->calls;
    const auto cancel = std::find(calls.begin(), calls.end(), "dictation.cancel");
    const auto start = std::find(calls.begin(), calls.end(), "engine.start");
    ASSERT_NE(cancel, calls.end());
    EXPECT_LT(cancel, start); // the shared engine is free before it starts
    EXPECT_FALSE(s.live()->isLiveIdle());

    s.live()->handleEvent({LiveEvent::Kind::final, QStringLiteral("hello there")});
    EXPECT_EQ(s.live()->entriesModel()->count(), 1);
    s.live()->toggleRecording();
    s.live()->toggleRecording();
    EXPECT_EQ(log->count("engine.stop"), 1);
    s.live()->handleEvent({LiveEvent::Kind::finished});
    WAIT_EQ(s.records()->pendingWrites(), 0);

    const QList<TranscriptRecord> onDisk = RecordStore(dataRoot() / "Records").loadAll();
    ASSERT_EQ(onDisk.size(), 1);
    EXPECT_EQ(onDisk.front().origin, RecordOrigin::live);
    EXPECT_EQ(onDisk.front().segments.front().text, "hello there");
    EXPECT_EQ(s.records()->count(), 1);
    EXPECT_EQ(s.view(), AppView::detail);
    ASSERT_TRUE(s.records()->actions()->selectedRecord());
    EXPECT_EQ(s.records()->actions()->selectedRecord()->id, onDisk.front().id);
    EXPECT_TRUE(s.live()->isLiveIdle());
    EXPECT_EQ(s.live()->entriesModel()->count(), 0);
}

TEST_F(StoreTest, ALateRecordingIsAttachedInPlaceAndGoesWithItsRecordEvenWhenTheDeleteWasAskedBefore)
{
    AppStore& s = makeStore();
    const QUuid id = runSession(s, "kept");
    ASSERT_FALSE(id.isNull());
    s.records()->save(record(QStringLiteral("newer"), RecordOrigin::file, clock), RecordListing::evenIfUnwritten);
    ASSERT_EQ(s.records()->all()->rowOf(id), 1);
    s.records()->actions()->openRecordById(id.toString(QUuid::WithoutBraces));
    // The delete is asked for while the recording is still being written.
    s.records()->actions()->requestDelete(id.toString(QUuid::WithoutBraces));

    const fs::path audio = dataRoot() / "Audio";
    fs::create_directories(audio);
    const std::optional<QString> name = recordingAudioName(id);
    nerova::AudioFileWriter::writeM4a(audio / name->toStdString(), std::vector<float>(32000, 0.1F));
    s.live()->attachSessionAudio(*name, id);
    WAIT_EQ(s.records()->pendingWrites(), 0);

    EXPECT_EQ(s.records()->all()->rowOf(id), 1); // put back in its place
    ASSERT_TRUE(s.records()->actions()->selectedRecord());
    EXPECT_EQ(s.records()->actions()->selectedRecord()->audioFile, name);
    const auto saved = RecordStore(dataRoot() / "Records").loadAll();
    const auto it = std::find_if(saved.begin(), saved.end(), [&](const TranscriptRecord& r) { return r.id == id; });
    ASSERT_NE(it, saved.end());
    EXPECT_EQ(it->audioFile, name);
    EXPECT_EQ(s.records()->actions()->audioFileURLById(id.toString(QUuid::WithoutBraces)),
              QUrl::fromLocalFile(QString::fromStdString((audio / name->toStdString()).string())));

    s.records()->actions()->deleteRecord();
    WAIT_EQ(s.records()->pendingWrites(), 0);
    EXPECT_FALSE(s.records()->recordById(id));
    EXPECT_FALSE(fs::exists(audio / name->toStdString()));
    EXPECT_EQ(s.records()->actions()->audioFileURLById(id.toString(QUuid::WithoutBraces)), QUrl());
}

TEST_F(StoreTest, ASessionWhoseRecordCouldNotBeSavedComesBackAtTheNextStartUnlessTheUserDeletedIt)
{
    // The records folder cannot be written (a file in its place).
    fs::create_directories(dataRoot());
    std::ofstream(dataRoot() / "Records") << "in the way";
    QUuid kept, deleted;
    {
        AppStore& s = makeStore();
        kept = runSession(s, "said while the disk was full");
        ASSERT_TRUE(s.records()->recordById(kept)) << "listed for this run";
        WAIT_EQ(s.records()->pendingWrites(), 0);
        EXPECT_EQ(s.toaster()->text(), s.strings().toastSaveFailed);
        deleted = runSession(s, "said and then deleted");
        s.records()->actions()->requestDelete(deleted.toString(QUuid::WithoutBraces));
        s.records()->actions()->deleteRecord();
        WAIT_EQ(s.records()->pendingWrites(), 0);
        EXPECT_FALSE(s.records()->recordById(deleted));
    }
    // The journals are written on threads of their own: all of them are
    // on disk before the next start.
    ASSERT_TRUE(waitForBackgroundWork(10000));
    fs::remove(dataRoot() / "Records");

    AppStore& next = makeStore();
    WAIT_EQ(next.records()->count(), 1);
    const TranscriptRecord r = next.records()->records().front();
    EXPECT_EQ(r.id, kept);
    ASSERT_EQ(r.segments.size(), 1);
    EXPECT_EQ(r.segments.front().text, "said while the disk was full");
    EXPECT_EQ(r.duration, 2);
    EXPECT_EQ(next.toaster()->text(), next.strings().toastSessionRecovered);
    WAIT_TRUE(next.live()->pendingWork() == 0);
    EXPECT_TRUE(fs::is_empty(dataRoot() / "Sessions")) << "the journal goes once the record is saved";
    EXPECT_EQ(RecordStore(dataRoot() / "Records").loadAll().size(), 1);
}
