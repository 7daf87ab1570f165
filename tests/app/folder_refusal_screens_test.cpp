// A folder Lodra does not use, as the window shows it on the harness's real
// X server, in English and in Chinese: the start-up notice for each cause
// (its advice, another user named by their account, the command to paste
// when one fixes it, wrapped only at its spaces), closed by Enter; then the
// screens where the history would show (the live page, the history, the
// recents), the live page's lasting line while the sessions folder is not
// used, the notice again from their "how to fix it", and a refused save's
// toast. Each state is checked for its texts and shot into the build
// folder (screenshots/refusal-*.png) for people to look at.
#include "app/root_view_fixture.h"
#include "support/screenshot_folder.h"
#include "shell/screen_actions.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QImage>

#include <unistd.h>

using namespace lodra;
using namespace lodra::test;

namespace {

using Why = nerova::ForeignFolder::Why;

class FolderRefusalScreens : public RootViewTest, public ::testing::WithParamInterface<const char*> {
protected:
    // The data folder: under a folder with a long name of several words,
    // so a command naming it takes more than a line.
    fs::path data() const { return dir.path() / "A folder with a long name, words and spaces" / "Lodra"; }

    AppStore& show(const std::function<void(const fs::path& data)>& spoil)
    {
        toastDurationMs = 60000; // a toast stays until the shot is taken
        writeSettings(std::string(R"({"lodra.language": ")") + GetParam() + R"("})");
        fs::create_directories(data() / "Sessions");
        TranscriptRecord earlier = record(QStringLiteral("Meeting notes"), RecordOrigin::live, clock.addDays(-1));
        EXPECT_FALSE(RecordStore(data() / "Records", data()).save(earlier));
        spoil(data());
        adjustOptions = [this](AppStoreOptions& o) { o.dataRoot = QString::fromStdString(data().string()); };
        overWindow = QStringLiteral("Item { anchors.fill: parent; FolderRefusal {} }");
        AppStore& s = makeStore();
        EXPECT_TRUE(showRoot(s));
        EXPECT_TRUE(waitUntil([&] { return s.records()->loaded(); }));
        return s;
    }

    void shoot(const QString& name)
    {
        QTest::qWait(300); // let the frames settle
        const QImage shot = window->grabWindow();
        ASSERT_FALSE(shot.isNull());
        const QString folder = LODRA_SHOTS_FOLDER();
        QDir().mkpath(folder);
        EXPECT_TRUE(shot.save(folder + QStringLiteral("/refusal-%1-%2.png").arg(name, QString::fromLatin1(GetParam()))));
    }

    // The first item called `name`, popups included.
    QQuickItem* item(const char* name) const
    {
        QQuickItem* root = window->contentItem()->parentItem() ? window->contentItem()->parentItem() : window->contentItem();
        return findItem(root, QString::fromLatin1(name));
    }

    void expectShown(const QString& text)
    {
        WAIT_TRUE(visibleTexts().contains(text)) << text.toStdString() << "\nshown: " << visibleTexts().join('|').toStdString();
    }

    // Whether the notice's dialog is open (a popup, found among the
    // window's objects).
    bool noticeOpen() const
    {
        const QObject* dialog = window->findChild<QObject*>(QStringLiteral("folderRefusal"));
        return dialog && dialog->property("opened").toBool();
    }

    // A key pressed in the window, as the user's keyboard does it: the
    // window has the keyboard.
    void press(Qt::Key key)
    {
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        QTest::keyClick(window.get(), key);
    }

    void closeStore()
    {
        window.reset();
        qml.reset();
        store.reset();
    }
};

// The command box's words as laid out: each kept whole on one line (unless
// it is wider than the box), lines broken only between words; how many
// lines they take.
int expectWrappedAtSpacesOnly(QQuickItem* box, const QString& command)
{
    QList<QQuickItem*> words;
    std::function<void(QQuickItem*)> collect = [&](QQuickItem* at) {
        if (at->inherits("QQuickText"))
            words.append(at);
        for (QQuickItem* child : at->childItems())
            collect(child);
    };
    collect(box);
    std::sort(words.begin(), words.end(), [](QQuickItem* a, QQuickItem* b) {
        const QPointF pa = a->mapToScene({0, 0}), pb = b->mapToScene({0, 0});
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    QStringList texts;
    QSet<int> rows;
    const qreal right = box->mapToScene({box->width(), 0}).x();
    for (QQuickItem* word : words) {
        texts.append(word->property("text").toString());
        EXPECT_EQ(word->property("lineCount").toInt(), 1) << "broken inside: " << texts.back().toStdString();
        const QPointF at = word->mapToScene({0, 0});
        EXPECT_LE(at.x() + word->width(), right + 0.5) << texts.back().toStdString();
        rows.insert(qRound(at.y()));
    }
    EXPECT_EQ(texts.join(u' '), command) << "the words, in order, are the command";
    return static_cast<int>(rows.size());
}

} // namespace

TEST_P(FolderRefusalScreens, EachCausesNoticeGivesItsOwnAdviceAndEnterClosesIt)
{
    LODRA_REQUIRE(QGuiApplication::platformName() == QStringLiteral("xcb"), "an X display (run under scripts/test-env.sh)");
    LODRA_REQUIRE(::geteuid() == 0, "root, to give a folder to another user");
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> spoil;
        Why why;
        bool command; // a command fixes it
    };
    const fs::path elsewhere = dir.path() / "disk2" / "Records";
    const Case cases[] = {
        {"another-owner", [](const fs::path& d) { ASSERT_EQ(::chown((d / "Records").c_str(), 65534, 65534), 0); },
         Why::otherOwner, false},
        {"open-to-all", [](const fs::path& d) { ASSERT_EQ(::chmod((d / "Records").c_str(), 0777), 0); }, Why::openToOthers, true},
        {"link",
         [&](const fs::path& d) {
             fs::create_directories(elsewhere.parent_path());
             fs::rename(d / "Records", elsewhere);
             fs::create_directory_symlink(elsewhere, d / "Records");
         },
         Why::notFolder, true},
        {"data-another-users-link",
         [&](const fs::path& d) {
             fs::rename(d, d.parent_path() / "mine");
             fs::create_directory_symlink(d.parent_path() / "mine", d);
             ASSERT_EQ(::lchown(d.c_str(), 65534, 65534), 0);
         },
         Why::otherOwner, false},
        {"data-open-to-all", [](const fs::path& d) { ASSERT_EQ(::chmod(d.c_str(), 0777), 0); }, Why::openToOthers, true},
        {"sessions-another-owner", [](const fs::path& d) { ASSERT_EQ(::chown((d / "Sessions").c_str(), 65534, 65534), 0); },
         Why::otherOwner, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(data().parent_path());
        fs::remove_all(dir.path() / "mine");
        fs::remove_all(elsewhere.parent_path());
        AppStore& s = show(c.spoil);
        FolderNotice& notice = *s.folderNotice();
        ASSERT_TRUE(s.refusedFolder());
        EXPECT_EQ(s.refusedFolder()->why.why, c.why);
        WAIT_TRUE(noticeOpen());
        expectShown(s.strings().folderRefusedTitle);
        expectShown(notice.text());
        expectShown(notice.advice());
        // Another user by the name of their account.
        if (c.why == Why::otherOwner)
            EXPECT_TRUE(notice.text().contains(QStringLiteral("nobody"))) << notice.text().toStdString();
        QQuickItem* command = item("folderRefusalCommand");
        ASSERT_TRUE(command);
        EXPECT_EQ(shown(command), c.command);
        if (c.command) {
            EXPECT_EQ(command->property("text").toString(), notice.command());
            ASSERT_TRUE(QQuickTest::qWaitForPolish(window.get()));
            EXPECT_GE(expectWrappedAtSpacesOnly(command, notice.command()), 2) << "a command longer than a line";
            click(window.get(), item("folderRefusalCopy"));
            EXPECT_EQ(QGuiApplication::clipboard()->text(), notice.command());
        }
        shoot(QStringLiteral("notice-") + QString::fromLatin1(c.name));
        // Enter is OK.
        press(Qt::Key_Return);
        WAIT_TRUE(!noticeOpen());
        EXPECT_TRUE(notice.text().isEmpty()) << notice.text().toStdString();
        closeStore();
    }
}

TEST_P(FolderRefusalScreens, WhileTheRecordsAreNotUsedTheScreensSaySoAndASaveNamesTheFolder)
{
    LODRA_REQUIRE(QGuiApplication::platformName() == QStringLiteral("xcb"), "an X display (run under scripts/test-env.sh)");
    AppStore& s = show([](const fs::path& d) { ASSERT_EQ(::chmod((d / "Records").c_str(), 0777), 0); });
    const L10n& t = s.strings();
    const QString folder = QString::fromStdString((data() / "Records").string());
    click(window.get(), item("folderRefusalOk"));
    WAIT_TRUE(!noticeOpen());

    // The live page: why no transcripts show, not "no transcripts yet".
    expectShown(t.recordsNotShown(folder));
    EXPECT_FALSE(visibleTexts().contains(t.historyEmpty));
    EXPECT_TRUE(shown(item("liveUnusedFolderNote")));
    EXPECT_TRUE(shown(item("recentsUnusedFolderNote")));
    EXPECT_FALSE(shown(item("liveSessionsOffNote"))) << "the sessions folder is used";
    expectShown(t.recentsNotSaved);
    shoot(QStringLiteral("live-page"));

    // "How to fix it" shows the notice again.
    click(window.get(), findItem(item("liveUnusedFolderNote"), QStringLiteral("unusedFolderHowTo")));
    WAIT_TRUE(noticeOpen());
    expectShown(s.folderNotice()->text());
    click(window.get(), item("folderRefusalOk"));
    WAIT_TRUE(!noticeOpen());

    // A session: listed for this run, its save refused, and the toast
    // says which folder, why, and that the session is kept.
    s.live()->toggleRecording();
    s.live()->handleEvent({LiveEvent::Kind::final, QStringLiteral("said while the folder was refused")});
    s.live()->toggleRecording();
    s.live()->handleEvent({LiveEvent::Kind::finished});
    WAIT_EQ(s.records()->pendingWrites(), 0);
    const RefusedFolder refused = *s.records()->unusedFolder();
    expectShown(t.toastSaveRefused(refused) + t.saveRefusedKept);
    EXPECT_FALSE(visibleTexts().contains(t.toastSaveFailed));
    expectShown(t.recentsNotSaved);
    shoot(QStringLiteral("save-toast"));
    s.toaster()->hide();

    // The history: the note above what this run made.
    s.showHistory();
    WAIT_TRUE(shown(item("historyUnusedFolderNote")));
    expectShown(t.recordsNotShown(folder));
    EXPECT_FALSE(visibleTexts().contains(t.historyEmpty));
    shoot(QStringLiteral("history"));
}

// Once the notice of a sessions folder that is not used is closed, the live
// page keeps saying what sessions lack, on the ready page and above a
// running session, and its "how to fix it" shows the notice again.
TEST_P(FolderRefusalScreens, WhileTheSessionsFolderIsNotUsedTheLivePageSaysSoForAsLongAsItLasts)
{
    LODRA_REQUIRE(QGuiApplication::platformName() == QStringLiteral("xcb"), "an X display (run under scripts/test-env.sh)");
    AppStore& s = show([](const fs::path& d) { ASSERT_EQ(::chmod((d / "Sessions").c_str(), 0777), 0); });
    const L10n& t = s.strings();
    const QString sessions = QString::fromStdString((data() / "Sessions").string());
    WAIT_TRUE(noticeOpen());
    expectShown(s.folderNotice()->text());
    press(Qt::Key_Enter); // the keypad's Enter too
    WAIT_TRUE(!noticeOpen());

    expectShown(t.sessionsNotKept(sessions));
    EXPECT_TRUE(shown(item("liveSessionsOffNote")));
    EXPECT_FALSE(shown(item("liveUnusedFolderNote"))) << "the records are used";
    shoot(QStringLiteral("sessions-line"));
    click(window.get(), findItem(item("liveSessionsOffNote"), QStringLiteral("sessionsOffHowTo")));
    WAIT_TRUE(noticeOpen());
    expectShown(s.folderNotice()->text());
    EXPECT_TRUE(s.folderNotice()->text().contains(sessions));
    click(window.get(), item("folderRefusalOk"));
    WAIT_TRUE(!noticeOpen());

    // Above a running session, in short.
    s.live()->toggleRecording();
    s.live()->handleEvent({LiveEvent::Kind::final, QStringLiteral("said with no recording kept")});
    WAIT_TRUE(shown(item("sessionSessionsOffNote")));
    expectShown(t.sessionsNotKept(sessions));
    shoot(QStringLiteral("sessions-line-recording"));
    s.live()->toggleRecording();
    s.live()->handleEvent({LiveEvent::Kind::finished});
    WAIT_EQ(s.records()->pendingWrites(), 0);
}

// A settings folder that is another user's link: told in its own notice,
// naming the link as theirs.
TEST_P(FolderRefusalScreens, ASettingsFolderBehindAnotherUsersLinkIsToldWithWhatItMeans)
{
    LODRA_REQUIRE(QGuiApplication::platformName() == QStringLiteral("xcb"), "an X display (run under scripts/test-env.sh)");
    LODRA_REQUIRE(::geteuid() == 0, "root, to give a link to another user");
    const fs::path config = dir.path() / "home-config";
    const fs::path mine = dir.path() / "mine";
    fs::create_directories(config);
    fs::create_directories(mine);
    fs::permissions(config, fs::perms::owner_all, fs::perm_options::replace);
    std::ofstream(mine / "settings.json") << std::string(R"({"lodra.language": ")") + GetParam() + R"("})";
    fs::create_directory_symlink(mine, config / "Lodra");
    ASSERT_EQ(::lchown((config / "Lodra").c_str(), 65534, 65534), 0);
    adjustOptions = [&](AppStoreOptions& o) {
        o.settings = std::make_shared<JsonFileSettings>(QString::fromStdString((config / "Lodra" / "settings.json").string()));
    };
    overWindow = QStringLiteral("Item { anchors.fill: parent; FolderRefusal {} }");
    AppStore& s = makeStore();
    // Its language is not read from what the link leads to: shown in the
    // one asked for here.
    s.preferences()->setLanguage(uiLanguageFromRaw(GetParam()).value_or(UILanguage::en));
    ASSERT_TRUE(showRoot(s));
    const L10n& t = s.strings();
    WAIT_TRUE(noticeOpen());
    expectShown(t.folderRefusedTitle);
    expectShown(s.folderNotice()->text());
    EXPECT_TRUE(s.folderNotice()->text().startsWith(QString::fromStdString((config / "Lodra").string())));
    EXPECT_TRUE(s.folderNotice()->text().contains(QStringLiteral("nobody")));
    EXPECT_FALSE(s.folderNotice()->text().contains(QString::fromStdString(mine.string())));
    EXPECT_TRUE(s.folderNotice()->advice().startsWith(t.folderRefusedSettingsEffect));
    shoot(QStringLiteral("notice-settings-another-users-link"));
    press(Qt::Key_Return);
    WAIT_TRUE(!noticeOpen());
}

INSTANTIATE_TEST_SUITE_P(Languages, FolderRefusalScreens, ::testing::Values("en", "zh"),
                         [](const auto& info) { return std::string(info.param); });
