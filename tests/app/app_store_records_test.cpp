// Toasts, retention, navigation, deletion and exports through the store.
#include "store_fixture.h"
#include "support/record_writes.h"

#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

#include <fstream>

using namespace lodra;
using namespace lodra::test;

namespace {
std::string readFile(const fs::path& p)
{
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
} // namespace

TEST_F(StoreTest, ASecondToastReplacesTheFirstAndRestartsTheCountdown)
{
    // Toasts of 1.5 s, the second shown 0.5 s into the first: the first's
    // countdown would hide it 1 s after it came, its own not before 1.5 s.
    adjustOptions = [](AppStoreOptions& o) { o.toastDurationMs = 1500; };
    AppStore& s = makeStore();
    QSignalSpy spy(s.toaster(), &Toaster::changed);
    s.toaster()->show("one");
    QTest::qWait(500);
    ASSERT_EQ(s.toaster()->current(), QStringLiteral("one"));
    QElapsedTimer sinceTwo;
    sinceTwo.start();
    s.toaster()->show("two");
    EXPECT_EQ(s.toaster()->current(), QStringLiteral("two"));
    ASSERT_TRUE(spy.wait(10000)) << "the second toast was never hidden";
    EXPECT_FALSE(s.toaster()->current());
    // A timer may fire up to 5% early; a busy machine only makes it later.
    EXPECT_GE(sinceTwo.elapsed(), 1350) << "the first toast's countdown hid the second";
    EXPECT_EQ(spy.count(), 3); // one, two, hidden
}

TEST_F(StoreTest, RetentionPrunesOldDictationsFromDiskAndList)
{
    const auto old = record("dictation 8d", RecordOrigin::dictation, clock.addDays(-8));
    const auto oldFile = record("file 8d", RecordOrigin::file, clock.addDays(-8));
    const auto recent = record("dictation 6d", RecordOrigin::dictation, clock.addDays(-6));
    const auto legacy = record("no origin", std::nullopt, clock.addDays(-40));
    for (const auto& r : {old, oldFile, recent, legacy})
        saveRecord(r);
    writeSettings(R"({"lodra.dictation.retentionDays": 90})");
    AppStore& s = makeStore();
    ASSERT_EQ(s.records()->records().size(), 4);
    s.bootstrap(); // 90 days: nothing goes
    EXPECT_EQ(s.records()->records().size(), 4);

    s.preferences()->setDictationRetentionDays(7); // prunes at once
    WAIT_EQ(s.records()->pendingWrites(), 0);
    EXPECT_EQ(reread().intValue("lodra.dictation.retentionDays"), 7);
    QStringList titles;
    for (const auto& r : s.records()->records())
        titles << r.title;
    EXPECT_EQ(titles, (QStringList{"dictation 6d", "file 8d", "no origin"}));
    RecordStore disk(dataRoot() / "Records");
    EXPECT_FALSE(fs::exists(disk.fileFor(old.id)));
    EXPECT_TRUE(fs::exists(disk.fileFor(oldFile.id)));

    // Only 7, 30 or 90, as at loading: anything else from QML changes
    // nothing and prunes nothing.
    for (const qint64 days : {5, 0, -1, 100000}) {
        s.preferences()->setDictationRetentionDays(days);
        EXPECT_EQ(s.preferences()->dictationRetentionDays(), 7) << days;
        EXPECT_EQ(s.records()->records().size(), 3) << days;
    }
    EXPECT_EQ(reread().intValue("lodra.dictation.retentionDays"), 7);
}

TEST_F(StoreTest, ASaveOrDeleteThatFailsIsToldAndTheListMatchesTheDisk)
{
    AppStore& s = makeStore();
    const RecordStore disk(dataRoot() / "Records");
    const auto saved = record("saved", RecordOrigin::live, clock.addSecs(-60));
    saveNow(*s.records(), saved, RecordListing::evenIfUnwritten);
    ASSERT_TRUE(fs::exists(disk.fileFor(saved.id)));
    EXPECT_FALSE(s.toaster()->current());

    // The record's file name is taken by a folder: the save fails, the record
    // stays listed for this session and the user is told it is not kept.
    const auto unsaved = record("unsaved", RecordOrigin::live, clock);
    fs::create_directories(disk.fileFor(unsaved.id) / "inside");
    saveNow(*s.records(), unsaved, RecordListing::evenIfUnwritten);
    EXPECT_EQ(s.toaster()->current(), L10n::en().saveFailed(nerova::DiskCause::nameTaken) + L10n::en().saveFailedLost);
    EXPECT_EQ(s.records()->records().size(), 2);

    // Deleting it takes it off the list; the folder in its name's place is
    // not its file and stays.
    s.records()->actions()->setPendingDelete(unsaved);
    s.records()->actions()->deleteRecord();
    WAIT_EQ(s.records()->pendingWrites(), 0);
    EXPECT_EQ(s.records()->records().size(), 1);
    EXPECT_TRUE(fs::exists(disk.fileFor(unsaved.id) / "inside"));

    // A record's file that cannot be removed (a folder with something in it
    // took its place): the delete fails and is told, the record stays.
    fs::remove(disk.fileFor(saved.id));
    fs::create_directories(disk.fileFor(saved.id) / "inside");
    s.records()->actions()->setPendingDelete(saved);
    s.records()->actions()->deleteRecord();
    WAIT_EQ(s.records()->pendingWrites(), 0);
    EXPECT_EQ(s.toaster()->current(), L10n::en().toastDeleteFailed);
    EXPECT_EQ(s.records()->records().size(), 1);
    EXPECT_FALSE(s.records()->actions()->pendingDelete());

    fs::remove_all(disk.fileFor(saved.id));
    s.records()->actions()->setPendingDelete(saved);
    s.records()->actions()->deleteRecord();
    WAIT_EQ(s.records()->pendingWrites(), 0);
    EXPECT_TRUE(s.records()->records().isEmpty());
}

TEST_F(StoreTest, ARecordTooLargeToLoadIsToldAtSaveAndAnEarlierSaveOfItStays)
{
    AppStore& s = makeStore();
    const RecordStore disk(dataRoot() / "Records");
    auto r = record("kept", RecordOrigin::live, clock);
    saveNow(*s.records(), r, RecordListing::evenIfUnwritten);
    ASSERT_TRUE(fs::exists(disk.fileFor(r.id)));
    ASSERT_FALSE(s.toaster()->current());

    r.title = QString(70'000'000, QLatin1Char('x'));
    saveNow(*s.records(), r, RecordListing::ifStillListed);
    EXPECT_EQ(s.toaster()->current(), L10n::en().saveFailed(nerova::DiskCause::other));
    const auto reloaded = disk.loadAll();
    ASSERT_EQ(reloaded.size(), 1);
    EXPECT_EQ(reloaded[0].title, QStringLiteral("kept"));
}

TEST_F(StoreTest, NavigationRemembersWhereToGoBack)
{
    const auto a = record("A", RecordOrigin::live, clock.addSecs(-60));
    const auto b = record("B", RecordOrigin::file, clock.addSecs(-120));
    saveRecord(a);
    saveRecord(b);
    AppStore& s = makeStore();
    s.setView(AppView::files);
    s.showHistory();
    s.showHistory(); // already there: the return point stays
    EXPECT_EQ(s.previousView(), AppView::files);
    s.records()->actions()->openRecord(a);
    EXPECT_EQ(s.currentTitle(), QStringLiteral("A"));
    s.records()->actions()->openRecord(b); // from the transcript view itself
    EXPECT_EQ(s.previousView(), AppView::history);
    s.goBack();
    EXPECT_EQ(s.view(), AppView::history);
    EXPECT_EQ(s.currentTitle(), L10n::en().historyHeader);
}

TEST_F(StoreTest, DeletingTheShownRecordRemovesItsFilesAndReturns)
{
    fs::create_directories(dataRoot() / "Audio");
    const auto shown = record("shown", RecordOrigin::live, clock.addSecs(-60), QStringLiteral("shown.m4a"));
    const auto other = record("other", RecordOrigin::live, clock.addSecs(-120));
    std::ofstream(dataRoot() / "Audio" / "shown.m4a") << "aac";
    saveRecord(shown);
    saveRecord(other);
    AppStore& s = makeStore();
    s.showHistory();
    s.records()->actions()->openRecordById(shown.id.toString(QUuid::WithoutBraces));
    ASSERT_EQ(s.view(), AppView::detail);

    s.records()->actions()->deleteRecord(); // nothing pending: nothing happens
    WAIT_EQ(s.records()->pendingWrites(), 0);
    EXPECT_EQ(s.records()->records().size(), 2);

    s.records()->actions()->requestDelete(other.id.toString(QUuid::WithoutBraces));
    s.records()->actions()->deleteRecord(); // another record: view and selection stay
    WAIT_EQ(s.records()->pendingWrites(), 0);
    EXPECT_EQ(s.view(), AppView::detail);
    EXPECT_TRUE(s.records()->actions()->selectedRecord());

    s.records()->actions()->setPendingDelete(shown);
    s.records()->actions()->deleteRecord();
    WAIT_EQ(s.records()->pendingWrites(), 0);
    EXPECT_FALSE(s.records()->actions()->pendingDelete());
    EXPECT_FALSE(s.records()->actions()->selectedRecord());
    EXPECT_EQ(s.view(), AppView::history);
    EXPECT_TRUE(s.records()->records().isEmpty());
    EXPECT_FALSE(fs::exists(dataRoot() / "Audio" / "shown.m4a"));
    EXPECT_FALSE(fs::exists(RecordStore(dataRoot() / "Records").fileFor(shown.id)));
    store.reset();
    EXPECT_TRUE(makeStore().records()->records().isEmpty());
}

TEST_F(StoreTest, ARecordNamingAnAudioPathOutsideTheRecordingsFolderDeletesNothingElse)
{
    const fs::path victim = dir.path() / "precious.txt";
    std::ofstream(victim) << "keep me";
    const auto hostile = record("hostile", RecordOrigin::live, clock, QString::fromStdString("../../../precious.txt"));
    saveRecord(hostile);
    AppStore& s = makeStore();
    s.records()->actions()->setPendingDelete(hostile);
    s.records()->actions()->deleteRecord();
    WAIT_EQ(s.records()->pendingWrites(), 0);
    EXPECT_TRUE(s.records()->records().isEmpty());
    EXPECT_TRUE(fs::exists(victim));
}

// A record's pieces join as the language of the recognizer that heard them,
// not as the interface's: on the clipboard and in a dictation's row alike.
TEST_F(StoreTest, CopiedAndListedTextIsJoinedAsItsRecognizersLanguageInEitherInterface)
{
    struct Case {
        const char* what;
        UILanguage interface;
        QStringList pieces;
        QString joined;
    };
    const Case cases[] = {
        {"System Speech (US English) in the Chinese interface", UILanguage::zh, {"young man", "he might"}, "young man he might"},
        {"English in the English interface", UILanguage::en, {"young man ", " he might"}, "young man he might"},
        {"a Chinese recognizer in the English interface", UILanguage::en, {"你好", "世界"}, "你好世界"},
        {"a Chinese recognizer in the Chinese interface", UILanguage::zh, {"会议改到周四，", "三点开始"}, "会议改到周四，三点开始"},
        {"English words from a Chinese recognizer", UILanguage::zh, {"我们用", "Python", "写"}, "我们用Python写"},
        {"a sentence ending before the next", UILanguage::zh, {"Stop.", "Go on"}, "Stop. Go on"},
        {"empty pieces leave no gap", UILanguage::en, {"hello", "  ", "world"}, "hello world"},
    };
    AppStore& s = makeStore();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s.preferences()->setLanguage(c.interface);
        TranscriptRecord r = record("Quick dictation", RecordOrigin::dictation, clock);
        r.segments.clear();
        for (const QString& piece : c.pieces)
            r.segments.push_back({QStringLiteral("00:00"), std::nullopt, piece});
        s.records()->save(r, RecordListing::evenIfUnwritten);
        s.records()->actions()->copyRecordText(r);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.joined);
        RecordFilterModel* rows = s.records()->dictation();
        QString listed;
        for (int row = 0; row < rows->rowCount(); ++row) {
            const QModelIndex at = rows->index(row, 0);
            if (rows->data(at, RecordListModel::IdRole).toString() == r.id.toString(QUuid::WithoutBraces).toUpper())
                listed = rows->data(at, RecordListModel::JoinedTextRole).toString();
        }
        EXPECT_EQ(listed, c.joined);
    }
    EXPECT_EQ(s.toaster()->current(), L10n::en().toastCopied);

    s.preferences()->setLanguage(UILanguage::zh);
    const auto r = record("R", RecordOrigin::live, clock);
    s.records()->actions()->copyAll(); // nothing selected: nothing happens
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("hello world"));
    s.records()->actions()->openRecord(r);
    s.records()->actions()->copyAll();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("[00:00] 说话人 1：Hello\n\n[00:04] world"));
}

TEST_F(StoreTest, ExportWritesIntoTheChosenFileAndShowsItsToast)
{
    AppStore& s = makeStore();
    auto r = record("Meeting", RecordOrigin::file, clock);
    saveNow(*s.records(), r, RecordListing::evenIfUnwritten);
    s.records()->actions()->openRecord(r);
    const fs::path target = dir.path() / "chosen.srt";
    dialogs->saveAnswer = QString::fromStdString(target.string());
    s.records()->actions()->exportSRT();
    EXPECT_EQ(dialogs->lastName, QStringLiteral("Meeting.srt"));
    EXPECT_EQ(dialogs->lastFolder, s.preferences()->outputDir());
    EXPECT_TRUE(fs::is_directory(documents() / "Lodra")); // the output folder is created
    EXPECT_EQ(readFile(target), "1\n00:00:00,000 --> 00:00:04,000\nSpeaker 1：Hello\n\n2\n00:00:04,000 --> 00:00:12,000\nworld");
    EXPECT_EQ(s.toaster()->current(), L10n::en().toastSrt);

    dialogs->saveAnswer = QString::fromStdString((dir.path() / "chosen.txt").string());
    s.records()->actions()->exportTXT();
    EXPECT_EQ(dialogs->lastName, QStringLiteral("Meeting.txt"));
    EXPECT_EQ(readFile(dir.path() / "chosen.txt"), "[00:00] Speaker 1：Hello\n\n[00:04] world");
    EXPECT_EQ(s.toaster()->current(), L10n::en().toastTxt);
}

// A failed export says why, by the disk's cause where there is one, and
// never that it was exported.
TEST_F(StoreTest, AFailedExportWriteShowsTheFailureToastNeverTheSuccessToast)
{
    AppStore& s = makeStore();
    auto r = record("Notes", RecordOrigin::live, clock);
    saveNow(*s.records(), r, RecordListing::evenIfUnwritten);
    s.records()->actions()->openRecord(r);
    std::filesystem::create_directories(dir.path() / "taken" / "Notes.txt" / "inside");
    struct Case {
        const char* name;
        std::filesystem::path chosen;
        QString toast;
    };
    const Case cases[] = {
        {"a folder that is gone", dir.path() / "missing-folder" / "Notes.txt", L10n::en().toastExportFailed},
        {"a folder at the chosen name", dir.path() / "taken" / "Notes.txt",
         L10n::en().exportFailed(nerova::DiskCause::nameTaken)},
    };
    QStringList told;
    QObject::connect(s.toaster(), &Toaster::changed, [&] {
        if (s.toaster()->visible() && (told.isEmpty() || told.last() != s.toaster()->text()))
            told.append(s.toaster()->text());
    });
    QStringList expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs->saveAnswer = QString::fromStdString(c.chosen.string());
        s.records()->actions()->exportTXT();
        expected.append(c.toast);
    }
    WAIT_TRUE(told.size() >= expected.size());
    EXPECT_EQ(told, expected);
    EXPECT_FALSE(told.contains(L10n::en().toastTxt));
}

TEST_F(StoreTest, ACancelledExportWritesNothingAndShowsNothing)
{
    AppStore& s = makeStore();
    auto r = record("Notes", RecordOrigin::live, clock);
    s.records()->actions()->openRecord(r);
    dialogs->saveAnswer = std::nullopt;
    s.records()->actions()->exportTXT();
    EXPECT_FALSE(s.toaster()->current());
}

TEST_F(StoreTest, AFileNameFromATitleCannotLeaveTheChosenFolder)
{
    AppStore& s = makeStore();
    auto r = record("../../etc/passwd", RecordOrigin::file, clock);
    s.records()->actions()->openRecord(r);
    dialogs->saveAnswer = std::nullopt;
    s.records()->actions()->exportTXT();
    EXPECT_FALSE(dialogs->lastName.contains('/'));
}

TEST_F(StoreTest, JobActionsFindTheirRecordOrDoNothing)
{
    AppStore& s = makeStore();
    auto r = record("Job", RecordOrigin::file, clock);
    saveNow(*s.records(), r, RecordListing::evenIfUnwritten);
    FileJob job{"j1", "job.wav", "1 MB", JobStatus::done(), std::nullopt, r.id};
    FileJob gone{"j2", "gone.wav", "", JobStatus::done(), std::nullopt, QUuid::createUuid()};
    s.files()->setJobs({job, gone});
    dialogs->saveAnswer = QString::fromStdString((dir.path() / "job.srt").string());
    s.files()->exportJobSRT("j1");
    EXPECT_EQ(dialogs->lastName, QStringLiteral("Job.srt"));
    EXPECT_TRUE(fs::exists(dir.path() / "job.srt"));
    s.files()->openJobRecord("j1");
    EXPECT_EQ(s.view(), AppView::detail);

    s.setView(AppView::files);
    s.files()->openJobRecord("j2");
    EXPECT_EQ(s.view(), AppView::files);
}

TEST_F(StoreTest, ADictationResultIsSavedButNotOpened)
{
    AppStore& s = makeStore();
    s.dictation()->handleDictationResult("", {}, 3); // nothing recognised: nothing saved
    s.dictation()->handleDictationResult("hello there", {{"00:00", "hello"}, {"00:01", "there"}}, 2);
    ASSERT_EQ(s.records()->records().size(), 1);
    EXPECT_EQ(s.records()->records()[0].origin, RecordOrigin::dictation);
    EXPECT_EQ(s.records()->records()[0].title, QStringLiteral("Quick dictation \u00B7 Today 14:05"));
    EXPECT_EQ(s.records()->records()[0].segments.size(), 2);
    EXPECT_EQ(s.records()->records()[0].duration, 2);
    EXPECT_EQ(s.view(), AppView::live);
    WAIT_EQ(s.records()->pendingWrites(), 0);
    EXPECT_EQ(RecordStore(dataRoot() / "Records").loadAll().size(), 1);
}

TEST_F(StoreTest, FileDialogsAreAskedWithATitleTheirFilterAndTheirButton)
{
    for (const UILanguage language : {UILanguage::en, UILanguage::zh}) {
        SCOPED_TRACE(language == UILanguage::en ? "en" : "zh");
        store.reset();
        AppStore& s = makeStore();
        s.preferences()->setLanguage(language);
        const L10n& t = s.strings();
        s.records()->actions()->openRecord(record("Talk", RecordOrigin::live, clock));

        s.records()->actions()->exportSRT();
        EXPECT_EQ(dialogs->last.title, t.dlgExportSrtTitle);
        EXPECT_EQ(dialogs->last.nameFilters, QStringList{t.dlgSrtFilter + " (*.srt)"});
        EXPECT_EQ(dialogs->last.acceptLabel, t.dlgSave);
        EXPECT_EQ(dialogs->last.proposedName, QStringLiteral("Talk.srt"));
        s.records()->actions()->exportTXT();
        EXPECT_EQ(dialogs->last.title, t.dlgExportTxtTitle);
        EXPECT_EQ(dialogs->last.nameFilters, QStringList{t.dlgTextFilter + " (*.txt)"});
        EXPECT_EQ(dialogs->last.acceptLabel, t.dlgSave);

        s.preferences()->chooseOutputDir();
        EXPECT_EQ(dialogs->last.title, t.dlgOutputFolderTitle);
        EXPECT_EQ(dialogs->last.acceptLabel, t.setChange);
    }
}

TEST_F(StoreTest, AddFilesTakesAudioAndVideoOnlyAndOpensWhereFilesCameFromLast)
{
    AppStore& s = makeStore();
    s.files()->setFeedPause(std::chrono::milliseconds(0));
    const L10n& t = s.strings();
    const fs::path folder = dir.path() / "recordings";
    fs::create_directories(folder);
    // A WAV header is enough for the MIME type, by name and by content.
    const std::string wavHeader = std::string("RIFF\x24\0\0\0WAVEfmt ", 16) + std::string(16, '\0') + "data" + std::string(4, '\0');
    std::ofstream(folder / "talk.wav", std::ios::binary) << wavHeader;
    std::ofstream(folder / "no-extension", std::ios::binary) << wavHeader;
    std::ofstream(folder / "notes.txt") << "just words, no sound";
    fs::create_directories(folder / "album.mp3");

    // The first time, the dialog opens in the home folder, with the media filter.
    dialogs->filesAnswer = {QString::fromStdString((folder / "talk.wav").string()),
                            QString::fromStdString((folder / "notes.txt").string())};
    s.files()->chooseFiles();
    EXPECT_EQ(dialogs->last.title, t.dlgAddFilesTitle);
    EXPECT_EQ(dialogs->last.folder, QDir::homePath());
    EXPECT_EQ(dialogs->last.acceptLabel, t.dlgAdd);
    ASSERT_EQ(dialogs->last.nameFilters.size(), 1);
    EXPECT_TRUE(dialogs->last.nameFilters.front().startsWith(t.dlgMediaFilter + " (*.mp3 *.wav"));
    EXPECT_FALSE(dialogs->last.nameFilters.front().contains(QStringLiteral("*.txt")));
    // The text file stays out, and the toast names it.
    ASSERT_EQ(s.files()->jobs().size(), 1U);
    EXPECT_EQ(s.files()->jobs().front().name, QStringLiteral("talk.wav"));
    EXPECT_EQ(s.toaster()->current(), t.toastNotMedia(1, QStringLiteral("notes.txt")));

    // The next time it opens where those files were.
    dialogs->filesAnswer = {};
    s.files()->chooseFiles();
    EXPECT_EQ(dialogs->last.folder, QString::fromStdString(folder.string()));

    // Dropped files pass the same test: a folder and a missing file do not
    // enter either; a file without an extension does when its content is sound.
    s.toaster()->show(QStringLiteral("before"));
    s.files()->addFiles({QUrl::fromLocalFile(QString::fromStdString((folder / "album.mp3").string())),
                QUrl::fromLocalFile(QString::fromStdString((folder / "gone.wav").string())),
                QUrl::fromLocalFile(QString::fromStdString((folder / "no-extension").string()))});
    ASSERT_EQ(s.files()->jobs().size(), 2U);
    EXPECT_EQ(s.files()->jobs().back().name, QStringLiteral("no-extension"));
    EXPECT_EQ(s.toaster()->current(), t.toastNotMedia(2, QStringLiteral("album.mp3")));
}
