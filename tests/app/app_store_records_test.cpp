// Toasts, retention, navigation, deletion and exports through the store.
#include "store_fixture.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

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
    QSignalSpy spy(&s, &AppStore::toastChanged);
    s.showToast("one");
    QTest::qWait(500);
    ASSERT_EQ(s.toast(), QStringLiteral("one"));
    QElapsedTimer sinceTwo;
    sinceTwo.start();
    s.showToast("two");
    EXPECT_EQ(s.toast(), QStringLiteral("two"));
    ASSERT_TRUE(spy.wait(10000)) << "the second toast was never hidden";
    EXPECT_FALSE(s.toast());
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
    ASSERT_EQ(s.records().size(), 4);
    s.bootstrap(); // 90 days: nothing goes
    EXPECT_EQ(s.records().size(), 4);

    s.setDictationRetentionDays(7); // prunes at once
    EXPECT_EQ(reread().intValue("lodra.dictation.retentionDays"), 7);
    QStringList titles;
    for (const auto& r : s.records())
        titles << r.title;
    EXPECT_EQ(titles, (QStringList{"dictation 6d", "file 8d", "no origin"}));
    RecordStore disk(dataRoot() / "Records");
    EXPECT_FALSE(fs::exists(disk.fileFor(old.id)));
    EXPECT_TRUE(fs::exists(disk.fileFor(oldFile.id)));

    // Only 7, 30 or 90, as at loading: anything else from QML changes
    // nothing and prunes nothing.
    for (const qint64 days : {5, 0, -1, 100000}) {
        s.setDictationRetentionDays(days);
        EXPECT_EQ(s.dictationRetentionDays(), 7) << days;
        EXPECT_EQ(s.records().size(), 3) << days;
    }
    EXPECT_EQ(reread().intValue("lodra.dictation.retentionDays"), 7);
}

TEST_F(StoreTest, ASaveOrDeleteThatFailsIsToldAndTheListMatchesTheDisk)
{
    AppStore& s = makeStore();
    const RecordStore disk(dataRoot() / "Records");
    const auto saved = record("saved", RecordOrigin::live, clock.addSecs(-60));
    s.insertRecord(saved);
    ASSERT_TRUE(fs::exists(disk.fileFor(saved.id)));
    EXPECT_FALSE(s.toast());

    // The record's file name is taken by a folder: the save fails, the record
    // stays listed for this session and the user is told.
    const auto unsaved = record("unsaved", RecordOrigin::live, clock);
    fs::create_directories(disk.fileFor(unsaved.id) / "inside");
    s.insertRecord(unsaved);
    EXPECT_EQ(s.toast(), L10n::en().toastSaveFailed);
    EXPECT_EQ(s.records().size(), 2);

    // That folder also cannot be removed: the delete fails, the record stays.
    s.setPendingDelete(unsaved);
    s.deleteRecord();
    EXPECT_EQ(s.toast(), L10n::en().toastDeleteFailed);
    EXPECT_EQ(s.records().size(), 2);
    EXPECT_FALSE(s.pendingDelete());

    s.setPendingDelete(saved);
    s.deleteRecord();
    EXPECT_EQ(s.records().size(), 1);
    EXPECT_FALSE(fs::exists(disk.fileFor(saved.id)));
}

TEST_F(StoreTest, ARecordTooLargeToLoadIsToldAtSaveAndAnEarlierSaveOfItStays)
{
    AppStore& s = makeStore();
    const RecordStore disk(dataRoot() / "Records");
    auto r = record("kept", RecordOrigin::live, clock);
    s.insertRecord(r);
    ASSERT_TRUE(fs::exists(disk.fileFor(r.id)));
    ASSERT_FALSE(s.toast());

    r.title = QString(70'000'000, QLatin1Char('x'));
    s.updateRecord(r);
    EXPECT_EQ(s.toast(), L10n::en().toastSaveFailed);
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
    s.openRecord(a);
    EXPECT_EQ(s.currentTitle(), QStringLiteral("A"));
    s.openRecord(b); // from the transcript view itself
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
    s.openRecordById(shown.id.toString(QUuid::WithoutBraces));
    ASSERT_EQ(s.view(), AppView::detail);

    s.deleteRecord(); // nothing pending: nothing happens
    EXPECT_EQ(s.records().size(), 2);

    s.requestDelete(other.id.toString(QUuid::WithoutBraces));
    s.deleteRecord(); // another record: view and selection stay
    EXPECT_EQ(s.view(), AppView::detail);
    EXPECT_TRUE(s.selectedRecord());

    s.setPendingDelete(shown);
    s.deleteRecord();
    EXPECT_FALSE(s.pendingDelete());
    EXPECT_FALSE(s.selectedRecord());
    EXPECT_EQ(s.view(), AppView::history);
    EXPECT_TRUE(s.records().isEmpty());
    EXPECT_FALSE(fs::exists(dataRoot() / "Audio" / "shown.m4a"));
    EXPECT_FALSE(fs::exists(RecordStore(dataRoot() / "Records").fileFor(shown.id)));
    store.reset();
    EXPECT_TRUE(makeStore().records().isEmpty());
}

TEST_F(StoreTest, ARecordNamingAnAudioPathOutsideTheRecordingsFolderDeletesNothingElse)
{
    const fs::path victim = dir.path() / "precious.txt";
    std::ofstream(victim) << "keep me";
    const auto hostile = record("hostile", RecordOrigin::live, clock, QString::fromStdString("../../../precious.txt"));
    saveRecord(hostile);
    AppStore& s = makeStore();
    s.setPendingDelete(hostile);
    s.deleteRecord();
    EXPECT_TRUE(s.records().isEmpty());
    EXPECT_TRUE(fs::exists(victim));
}

TEST_F(StoreTest, CopyingPutsTheTextOnTheClipboardInTheInterfaceLanguage)
{
    AppStore& s = makeStore();
    const auto r = record("R", RecordOrigin::live, clock);
    s.copyRecordText(r);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Hello world"));
    EXPECT_EQ(s.toast(), L10n::en().toastCopied);
    s.setLanguage(UILanguage::zh);
    s.copyRecordText(r);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Helloworld"));

    s.copyAll(); // nothing selected: nothing happens
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Helloworld"));
    s.openRecord(r);
    s.copyAll();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("[00:00] 说话人 1：Hello\n\n[00:04] world"));
}

TEST_F(StoreTest, ExportWritesIntoTheChosenFileAndShowsItsToast)
{
    AppStore& s = makeStore();
    auto r = record("Meeting", RecordOrigin::file, clock);
    s.insertRecord(r);
    s.openRecord(r);
    const fs::path target = dir.path() / "chosen.srt";
    dialogs->saveAnswer = QString::fromStdString(target.string());
    s.exportSRT();
    EXPECT_EQ(dialogs->lastName, QStringLiteral("Meeting.srt"));
    EXPECT_EQ(dialogs->lastFolder, s.outputDir());
    EXPECT_TRUE(fs::is_directory(documents() / "Lodra")); // the output folder is created
    EXPECT_EQ(readFile(target), "1\n00:00:00,000 --> 00:00:04,000\nSpeaker 1：Hello\n\n2\n00:00:04,000 --> 00:00:12,000\nworld");
    EXPECT_EQ(s.toast(), L10n::en().toastSrt);

    dialogs->saveAnswer = QString::fromStdString((dir.path() / "chosen.txt").string());
    s.exportTXT();
    EXPECT_EQ(dialogs->lastName, QStringLiteral("Meeting.txt"));
    EXPECT_EQ(readFile(dir.path() / "chosen.txt"), "[00:00] Speaker 1：Hello\n\n[00:04] world");
    EXPECT_EQ(s.toast(), L10n::en().toastTxt);
}

TEST_F(StoreTest, AFailedExportWriteShowsTheFailureToastNeverTheSuccessToast)
{
    AppStore& s = makeStore();
    auto r = record("Notes", RecordOrigin::live, clock);
    s.insertRecord(r);
    s.openRecord(r);
    dialogs->saveAnswer = QString::fromStdString((dir.path() / "missing-folder" / "Notes.txt").string());
    s.exportTXT();
    EXPECT_EQ(s.toast(), L10n::en().toastExportFailed);
    EXPECT_NE(s.toast(), L10n::en().toastTxt);
}

TEST_F(StoreTest, ACancelledExportWritesNothingAndShowsNothing)
{
    AppStore& s = makeStore();
    auto r = record("Notes", RecordOrigin::live, clock);
    s.openRecord(r);
    dialogs->saveAnswer = std::nullopt;
    s.exportTXT();
    EXPECT_FALSE(s.toast());
}

TEST_F(StoreTest, AFileNameFromATitleCannotLeaveTheChosenFolder)
{
    AppStore& s = makeStore();
    auto r = record("../../etc/passwd", RecordOrigin::file, clock);
    s.openRecord(r);
    dialogs->saveAnswer = std::nullopt;
    s.exportTXT();
    EXPECT_FALSE(dialogs->lastName.contains('/'));
}

TEST_F(StoreTest, JobActionsFindTheirRecordOrDoNothing)
{
    AppStore& s = makeStore();
    auto r = record("Job", RecordOrigin::file, clock);
    s.insertRecord(r);
    FileJob job{"j1", "job.wav", "1 MB", JobStatus::done(), std::nullopt, r.id};
    dialogs->saveAnswer = QString::fromStdString((dir.path() / "job.srt").string());
    s.exportJobSRT(job);
    EXPECT_EQ(dialogs->lastName, QStringLiteral("Job.srt"));
    EXPECT_TRUE(fs::exists(dir.path() / "job.srt"));
    s.openJobRecord(job);
    EXPECT_EQ(s.view(), AppView::detail);

    FileJob gone{"j2", "gone.wav", "", JobStatus::done(), std::nullopt, QUuid::createUuid()};
    s.setView(AppView::files);
    s.openJobRecord(gone);
    EXPECT_EQ(s.view(), AppView::files);
}

TEST_F(StoreTest, ADictationResultIsSavedButNotOpened)
{
    AppStore& s = makeStore();
    s.handleDictationResult("", {}, 3); // nothing recognised: nothing saved
    s.handleDictationResult("hello there", {{"00:00", "hello"}, {"00:01", "there"}}, 2);
    ASSERT_EQ(s.records().size(), 1);
    EXPECT_EQ(s.records()[0].origin, RecordOrigin::dictation);
    EXPECT_EQ(s.records()[0].title, QStringLiteral("Quick dictation \u00B7 Today 14:05"));
    EXPECT_EQ(s.records()[0].segments.size(), 2);
    EXPECT_EQ(s.records()[0].duration, 2);
    EXPECT_EQ(s.view(), AppView::live);
    EXPECT_EQ(RecordStore(dataRoot() / "Records").loadAll().size(), 1);
}

TEST_F(StoreTest, WithoutInjectedDialogsTheWindowIsAskedAndItsAnswerIsUsed)
{
    dialogs.reset(); // the program's way: the store asks the window's QML dialogs
    AppStore& s = makeStore();
    auto r = record("Talk", RecordOrigin::live, clock);
    s.openRecord(r);
    QSignalSpy asked(&s, &AppStore::saveDialogRequested);
    s.exportTXT();
    ASSERT_EQ(asked.count(), 1);
    EXPECT_EQ(asked.at(0).at(0).toUrl(), QUrl::fromLocalFile(s.outputDir()));
    EXPECT_EQ(asked.at(0).at(1).toString(), QStringLiteral("Talk.txt"));
    const fs::path target = dir.path() / "Talk.txt";
    s.answerSaveDialog(QUrl::fromLocalFile(QString::fromStdString(target.string())));
    EXPECT_EQ(readFile(target), "[00:00] Speaker 1：Hello\n\n[00:04] world");
    EXPECT_EQ(s.toast(), L10n::en().toastTxt);

    // A cancelled dialog answers with an empty URL: nothing happens.
    s.showToast("other");
    s.exportSRT();
    s.answerSaveDialog(QUrl());
    EXPECT_EQ(s.toast(), QStringLiteral("other"));
    // A late or repeated answer with nothing pending is ignored.
    s.answerSaveDialog(QUrl::fromLocalFile(QString::fromStdString((dir.path() / "late.srt").string())));
    EXPECT_FALSE(fs::exists(dir.path() / "late.srt"));

    QSignalSpy folders(&s, &AppStore::folderDialogRequested);
    s.chooseOutputDir();
    ASSERT_EQ(folders.count(), 1);
    EXPECT_EQ(folders.at(0).at(1).toString(), L10n::en().setChange);
    s.answerFolderDialog(QUrl::fromLocalFile("/tmp/picked"));
    EXPECT_EQ(s.outputDir(), QStringLiteral("/tmp/picked"));
}
