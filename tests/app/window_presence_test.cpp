// The main window as the program loads it, on the harness's X server: the
// close button without a tray (asks once, remembers), Ctrl+Q, the tray
// menu's actions, and Qt's file dialogs as the program opens them (title,
// filter, "Save", several files, a typed path), with screenshots in both
// languages kept in the build folder (screenshots/).
#include "app/store_fixture.h"
#include "support/screenshot_folder.h"
#include "shell/screen_actions.h"

#include "Lodra/app/application.h"
#include "Lodra/app/qt_file_dialogs.h"
#include "Lodra/app/qt_translations.h"
#include "Lodra/app/tray_icon.h"
#include "Lodra/core/setting_keys.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QDialogButtonBox>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <fstream>

using namespace lodra;
using namespace lodra::test;
namespace fs = std::filesystem;

namespace {

QString shotPath(const QString& name)
{
    const QString folder = LODRA_SHOTS_FOLDER();
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name + QStringLiteral(".png");
}

class WindowPresence : public StoreTest {
protected:
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;

    void TearDown() override
    {
        engine.reset();
        AppStore::setQmlInstance(nullptr);
        StoreTest::TearDown();
    }

    // The program's main window over `s`, on screen.
    QQuickWindow* showMain(AppStore& s)
    {
        s.preferences()->setShowOnboarding(false);
        AppStore::setQmlInstance(&s);
        engine = std::make_unique<QQmlApplicationEngine>();
        window = loadMainWindow(*engine, s);
        if (window)
            EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        return window;
    }

    // An item of the scene, popups included (they are drawn in the window's
    // overlay, an item of the content item).
    QQuickItem* overlayItem(const char* name) const { return findItem(window->contentItem(), QString::fromLatin1(name)); }
};

} // namespace

TEST_F(WindowPresence, WithoutATrayTheCloseButtonAsksOnceAndTheAnswerIsKept)
{
    LODRA_REQUIRE(QGuiApplication::platformName() == QStringLiteral("xcb"), "an X display (run under scripts/test-env.sh)");
    for (const char* language : {"en", "zh"}) {
        SCOPED_TRACE(language);
        writeSettings(std::string(R"({"lodra.diarization": false, "lodra.language": ")") + language + "\"}");
        store.reset();
        AppStore& s = makeStore();
        ASSERT_TRUE(showMain(s));
        QSignalSpy quits(&s, &AppStore::quitRequested);

        // The close button: the window stays, the question shows.
        window->close();
        ASSERT_TRUE(waitUntil([&] { return shown(overlayItem("closeKeepButton")); }));
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(s.closeQuestion());
        EXPECT_EQ(overlayItem("closeQuestionTitle")->property("text").toString(), s.strings().closeAskTitle);
        QTest::qWait(300); // the dialog's fade-in, for the picture
        EXPECT_TRUE(window->grabWindow().save(shotPath(QStringLiteral("close-question-%1").arg(QLatin1String(language)))));

        // Keep running: the window goes, the process stays, the answer is kept.
        click(window, overlayItem("closeKeepButton"));
        ASSERT_TRUE(waitUntil([&] { return !window->isVisible(); }));
        EXPECT_EQ(quits.count(), 0);
        EXPECT_EQ(s.settings().get(settingKeys::windowCloseAction), QStringLiteral("background"));

        // Shown again and closed again: it just goes, without a question.
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        window->close();
        ASSERT_TRUE(waitUntil([&] { return !window->isVisible(); }));
        EXPECT_FALSE(s.closeQuestion());
        EXPECT_EQ(quits.count(), 0);
        engine.reset();
    }
}

TEST_F(WindowPresence, QuitComesFromCtrlQTheQuestionAndTheTrayMenu)
{
    LODRA_REQUIRE(QGuiApplication::platformName() == QStringLiteral("xcb"), "an X display (run under scripts/test-env.sh)");
    writeSettings(R"({"lodra.diarization": false})");
    AppStore& s = makeStore();
    ASSERT_TRUE(showMain(s));
    QSignalSpy quits(&s, &AppStore::quitRequested);

    // Ctrl+Q in the window.
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return quits.count() == 1; }));

    // "Quit Lodra" in the close question: quits, and the next close quits at once.
    window->close();
    ASSERT_TRUE(waitUntil([&] { return shown(overlayItem("closeQuitButton")); }));
    click(window, overlayItem("closeQuitButton"));
    ASSERT_TRUE(waitUntil([&] { return quits.count() == 2; }));
    EXPECT_EQ(s.settings().get(settingKeys::windowCloseAction), QStringLiteral("quit"));
    window->close();
    ASSERT_TRUE(waitUntil([&] { return quits.count() == 3; }));

    // The tray menu: its texts follow the language; Open shows the window,
    // Quit quits through the same path.
    TrayIcon tray(s);
    EXPECT_EQ(tray.openAction()->text(), QStringLiteral("Open Lodra"));
    EXPECT_EQ(tray.quitAction()->text(), QStringLiteral("Quit Lodra"));
    s.preferences()->setLanguage(UILanguage::zh);
    EXPECT_EQ(tray.openAction()->text(), QStringLiteral("打开 Lodra"));
    EXPECT_EQ(tray.quitAction()->text(), QStringLiteral("退出 Lodra"));
    QSignalSpy shows(&s, &AppStore::showWindowRequested);
    tray.openAction()->trigger();
    EXPECT_EQ(shows.count(), 1);
    tray.quitAction()->trigger();
    EXPECT_EQ(quits.count(), 4);
}

// Ctrl+Q while a transcript is not on disk asks first, in the window, and
// quits only when the user says so; with nothing unsaved it quits at once.
TEST_F(WindowPresence, AQuitThatWouldLoseATranscriptAsksFirst)
{
    LODRA_REQUIRE(QGuiApplication::platformName() == QStringLiteral("xcb"), "an X display (run under scripts/test-env.sh)");
    writeSettings(R"({"lodra.diarization": false})");
    AppStore& s = makeStore();
    ASSERT_TRUE(showMain(s));
    QSignalSpy quits(&s, &AppStore::quitRequested);
    s.records()->setWriteFaults([](nerova::DiskCall) { return ENOSPC; });
    s.dictation()->handleDictationResult("dictated", {{"00:00", "dictated"}}, 1);
    WAIT_EQ(s.records()->unsavedCount(), 1);

    auto ctrlQ = [&] {
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
    };
    ctrlQ();
    ASSERT_TRUE(waitUntil([&] { return shown(overlayItem("quitAnywayButton")); }));
    EXPECT_EQ(overlayItem("quitQuestionTitle")->property("text").toString(), s.strings().quitAskTitle);
    EXPECT_EQ(overlayItem("quitQuestionMessage")->property("text").toString(), s.strings().quitAskBody(1, nerova::DiskCause::noSpace));
    EXPECT_EQ(quits.count(), 0);
    // Escape: it stays.
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !s.unsavedAtQuit()->asking(); }));
    EXPECT_EQ(quits.count(), 0);
    // Asked again, "quit anyway" quits.
    ctrlQ();
    ASSERT_TRUE(waitUntil([&] { return shown(overlayItem("quitAnywayButton")); }));
    click(window, overlayItem("quitAnywayButton"));
    ASSERT_TRUE(waitUntil([&] { return quits.count() == 1; }));
    EXPECT_FALSE(s.unsavedAtQuit()->tellAsTheProgramEnds()) << "the user was told already";
}

TEST_F(WindowPresence, WithATrayTheCloseButtonJustHidesTheWindow)
{
    LODRA_REQUIRE(QGuiApplication::platformName() == QStringLiteral("xcb"), "an X display (run under scripts/test-env.sh)");
    adjustServices = [](AppServices& services) { services.trayAvailable = [] { return true; }; };
    writeSettings(R"({"lodra.diarization": false})");
    AppStore& s = makeStore();
    ASSERT_TRUE(showMain(s));
    window->close();
    ASSERT_TRUE(waitUntil([&] { return !window->isVisible(); }));
    EXPECT_FALSE(s.closeQuestion());
    EXPECT_EQ(s.settings().get(settingKeys::windowCloseAction), QString());
}

namespace {

// The file dialog the program opened, once it is on screen.
QFileDialog* waitForDialog()
{
    QFileDialog* dialog = nullptr;
    waitUntil([&] {
        dialog = QtFileDialogs::openDialog();
        return dialog && dialog->isVisible();
    });
    return dialog;
}

} // namespace

TEST_F(WindowPresence, QtFileDialogsOfferFiltersSaveSeveralFilesAndATypedPath)
{
    LODRA_REQUIRE(QGuiApplication::platformName() == QStringLiteral("xcb"), "an X display (run under scripts/test-env.sh)");
    const fs::path folder = dir.path() / "media";
    fs::create_directories(folder);
    for (const char* name : {"one.wav", "two.mp3", "notes.txt"})
        std::ofstream(folder / name) << "x";
    QtFileDialogs dialogs;
    AppStore& s = makeStore();
    QtTranslations qtWords(s);
    for (const UILanguage language : {UILanguage::en, UILanguage::zh}) {
        s.preferences()->setLanguage(language);
        const L10n& t = L10n::of(language);
        const QString tag = language == UILanguage::en ? QStringLiteral("en") : QStringLiteral("zh");
        SCOPED_TRACE(tag.toStdString());

        // Add files: the title, the media filter, several files at once.
        std::optional<QStringList> chosen;
        FileDialogRequest add{t.dlgAddFilesTitle, QString::fromStdString(folder.string()), {},
                              {t.dlgMediaFilter + QStringLiteral(" (*.wav *.mp3)")}, t.dlgAdd};
        dialogs.chooseFiles(add, [&](QStringList paths) { chosen = paths; });
        QFileDialog* dialog = waitForDialog();
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->windowTitle(), t.dlgAddFilesTitle);
        EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
        EXPECT_EQ(dialog->nameFilters(), add.nameFilters);
        EXPECT_EQ(QDir(dialog->directory()).absolutePath(), QString::fromStdString(folder.string()));
        QTest::qWait(500); // the folder is read in the background, for the picture
        EXPECT_TRUE(dialog->grab().save(shotPath(QStringLiteral("dialog-add-files-%1").arg(tag))));
        // Two files typed as the dialog quotes them, then Return.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(name);
        name->setText(QStringLiteral("\"one.wav\" \"two.mp3\""));
        QTest::keyClick(name, Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return chosen.has_value(); }));
        EXPECT_EQ(*chosen, (QStringList{QString::fromStdString((folder / "one.wav").string()),
                                        QString::fromStdString((folder / "two.mp3").string())}));

        // A typed full path works from anywhere.
        chosen.reset();
        add.folder = QDir::homePath();
        dialogs.chooseFiles(add, [&](QStringList paths) { chosen = paths; });
        dialog = waitForDialog();
        ASSERT_TRUE(dialog);
        name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(name);
        name->setText(QString::fromStdString((folder / "two.mp3").string()));
        QTest::keyClick(name, Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return chosen.has_value(); }));
        EXPECT_EQ(*chosen, QStringList{QString::fromStdString((folder / "two.mp3").string())});

        // Save: "Save" on its button, the one filter, the proposed name.
        std::optional<std::optional<QString>> saved;
        const FileDialogRequest save{t.dlgExportSrtTitle, QString::fromStdString(folder.string()),
                                     QStringLiteral("Weekly sync.srt"), {t.dlgSrtFilter + QStringLiteral(" (*.srt)")},
                                     t.dlgSave};
        dialogs.chooseSaveFile(save, [&](std::optional<QString> path) { saved = path; });
        dialog = waitForDialog();
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->windowTitle(), t.dlgExportSrtTitle);
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        EXPECT_EQ(dialog->labelText(QFileDialog::Accept), t.dlgSave);
        EXPECT_EQ(dialog->nameFilters(), save.nameFilters);
        name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(name);
        EXPECT_EQ(name->text(), QStringLiteral("Weekly sync.srt"));
        QTest::qWait(500);
        EXPECT_TRUE(dialog->grab().save(shotPath(QStringLiteral("dialog-save-srt-%1").arg(tag))));
        // A name typed without its extension gets the filter's.
        name->setText(QStringLiteral("renamed"));
        QTest::keyClick(name, Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return saved.has_value(); }));
        EXPECT_EQ(*saved, QString::fromStdString((folder / "renamed.srt").string()));

        // Cancelled: answered once, with nothing.
        saved.reset();
        dialogs.chooseSaveFile(save, [&](std::optional<QString> path) { saved = path; });
        dialog = waitForDialog();
        ASSERT_TRUE(dialog);
        dialog->reject();
        ASSERT_TRUE(waitUntil([&] { return saved.has_value(); }));
        EXPECT_FALSE(saved->has_value());
    }
}
