// The live session as the store runs it: the dictation it cancels, the record
// it saves through the records library and opens, a kept recording that
// arrives after the record was saved (attached in place, played, deleted
// with its record), a session whose record could not be saved, found
// again at the next start, and data folders another user could have planted
// files in, which are not used.
#include "Lodra/core/background.h"
#include "Lodra/records/record_audio.h"
#include "Nerova/engines/audio_file_writer.h"
#include "store_fixture.h"

#include <algorithm>
#include <fstream>

#include <unistd.h>

using namespace lodra;
using namespace lodra::test;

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
    const QUuid id = runSession(s, QStringLiteral("kept"));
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
    std::optional<TranscriptRecord> shown;
    {
        AppStore& s = makeStore();
        kept = runSession(s, QStringLiteral("said while the disk was full"));
        shown = s.records()->recordById(kept);
        ASSERT_TRUE(shown) << "listed for this run";
        WAIT_EQ(s.records()->pendingWrites(), 0);
        // Not the disk's words: the folder is not used, and the session
        // is kept (its journal), as the next start shows.
        ASSERT_TRUE(s.records()->unusedFolder());
        EXPECT_EQ(s.toaster()->text(),
                  s.strings().toastSaveRefused(*s.records()->unusedFolder()) + s.strings().saveRefusedKept);
        deleted = runSession(s, QStringLiteral("said and then deleted"));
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
    // Saved as it was shown, and told as saved late: it was not cut short.
    EXPECT_EQ(r.title, shown->title);
    EXPECT_EQ(r.date, shown->date);
    WAIT_EQ(next.toaster()->text(), next.strings().toastRecovery({.recovered = 1, .savedLater = 1}));
    WAIT_TRUE(next.live()->pendingWork() == 0);
    EXPECT_TRUE(fs::is_empty(dataRoot() / "Sessions")) << "the journal goes once the record is saved";
    EXPECT_EQ(RecordStore(dataRoot() / "Records").loadAll().size(), 1);
}

namespace {

// The entries of a folder, sorted.
std::vector<std::string> entriesOf(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST_F(StoreTest, DataFoldersAnotherUserCouldHavePlantedFilesInAreNeitherReadNorWritten)
{
    LODRA_REQUIRE(::geteuid() == 0, "root, to give a folder to another user");
    struct Case {
        const char* name;
        const char* folder; // in the data folder ("" for the data folder itself)
        bool toNobody;      // else: every user may write in it
    };
    for (const Case& c : {Case{"data folder of another user", "", true},
                          Case{"data folder every user may write in", "", false},
                          Case{"sessions folder of another user", "Sessions", true},
                          Case{"sessions folder every user may write in", "Sessions", false},
                          Case{"records folder of another user", "Records", true},
                          Case{"records folder every user may write in", "Records", false}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dataRoot());
        // What another user planted: a record, and the journal of a session
        // (one whose record could not be saved: the records folder was a file).
        fs::create_directories(dataRoot());
        std::ofstream(dataRoot() / "Records") << "in the way";
        {
            AppStore& s = makeStore();
            runSession(s, QStringLiteral("planted session"));
            WAIT_EQ(s.records()->pendingWrites(), 0);
            store.reset();
        }
        ASSERT_TRUE(waitForBackgroundWork(10000));
        fs::remove(dataRoot() / "Records");
        ASSERT_FALSE(RecordStore(dataRoot() / "Records").save(record(QStringLiteral("planted record"), RecordOrigin::file, clock)));
        ASSERT_EQ(entriesOf(dataRoot() / "Sessions").size(), 1u);
        const fs::path spoiled = std::string(c.folder).empty() ? dataRoot() : dataRoot() / c.folder;
        if (c.toNobody)
            ASSERT_EQ(::chown(spoiled.c_str(), 65534, 65534), 0);
        else
            ASSERT_EQ(::chmod(spoiled.c_str(), 0777), 0);
        const auto recordsBefore = entriesOf(dataRoot() / "Records");
        const auto sessionsBefore = entriesOf(dataRoot() / "Sessions");

        AppStore& s = makeStore();
        WAIT_TRUE(s.records()->loaded() && s.live()->pendingWork() == 0);
        QCoreApplication::processEvents();
            // Only what lies in a folder still used is read.
        const bool recordsUsed = std::string(c.folder) == "Sessions";
        const bool sessionsUsed = std::string(c.folder) == "Records";
        for (const auto& r : s.records()->records()) {
            if (!recordsUsed)
                EXPECT_NE(r.title, QStringLiteral("planted record"));
            if (!sessionsUsed)
                EXPECT_TRUE(r.segments.empty() || r.segments.front().text != QStringLiteral("planted session"));
        }
        if (recordsUsed)
            EXPECT_EQ(s.records()->count(), 1);
        // A session of this run: kept in the list, nothing written there.
        const QUuid mine = runSession(s, QStringLiteral("said after the start"));
        WAIT_EQ(s.records()->pendingWrites(), 0);
        WAIT_TRUE(s.live()->pendingWork() == 0);
        EXPECT_TRUE(s.records()->recordById(mine));
        if (!recordsUsed)
            EXPECT_EQ(entriesOf(dataRoot() / "Records"), recordsBefore);
        if (!sessionsUsed)
            EXPECT_EQ(entriesOf(dataRoot() / "Sessions"), sessionsBefore);
        store.reset();
        ASSERT_TRUE(waitForBackgroundWork(10000));
    }
}

TEST_F(StoreTest, ARefusedFolderIsNamedInTheInterfacesLanguageUntilTheNoticeIsClosed)
{
    LODRA_REQUIRE(::geteuid() == 0, "root, to give a folder to another user");
    const fs::path sessions = dataRoot() / "Sessions";
    fs::create_directories(sessions);
    ASSERT_EQ(::chown(sessions.c_str(), 65534, 65534), 0);
    AppStore& s = makeStore();
    const QString folder = QString::fromStdString(sessions.string());
    ASSERT_TRUE(s.refusedFolder());
    EXPECT_EQ(s.refusedFolder()->path, sessions);
    EXPECT_EQ(s.folderNotice()->text(), folder + " belongs to another user, nobody (uid 65534).");
    int changes = 0;
    QObject::connect(s.folderNotice(), &FolderNotice::changed, [&] { ++changes; });
    s.preferences()->setLanguage(UILanguage::zh);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(s.folderNotice()->text(), folder + " 属于另一个用户 nobody（uid 65534）。");
    s.folderNotice()->dismiss();
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(s.folderNotice()->text().isEmpty());
    // What sessions lack lasts on the live page.
    EXPECT_EQ(s.live()->unusedSessionsFolder(), folder);

    // A data folder of the user's own, its group allowed to write: no notice.
    fs::remove_all(dataRoot());
    fs::create_directories(dataRoot() / "Records");
    fs::create_directories(sessions);
    for (const fs::path& p : {dataRoot(), dataRoot() / "Records", sessions})
        ASSERT_EQ(::chmod(p.c_str(), 0770), 0);
    AppStore& fine = makeStore();
    EXPECT_FALSE(fine.refusedFolder());
    EXPECT_TRUE(fine.folderNotice()->text().isEmpty());
    EXPECT_TRUE(fine.live()->unusedSessionsFolder().isEmpty());
}
