// A data folder Lodra does not use, as the window shows it on the harness's
// real X server, in English and in Chinese: the start-up notice for each
// cause (its advice, the command to paste when one fixes it), then the
// screens where the history would show (the live page, the history, the
// recents), the notice again from their "how to fix it", and a refused
// save's toast. Each state is checked for its texts and shot into the
// build folder (screenshots/refusal-*.png) for people to look at.
#include "app/root_view_fixture.h"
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
    AppStore& show(const std::function<void(const fs::path& data)>& spoil)
    {
        toastDurationMs = 60000; // a toast stays until the shot is taken
        writeSettings(std::string(R"({"lodra.language": ")") + GetParam() + R"("})");
        fs::create_directories(dataRoot() / "Sessions");
        TranscriptRecord earlier = record(QStringLiteral("Meeting notes"), RecordOrigin::live, clock.addDays(-1));
        EXPECT_FALSE(RecordStore(dataRoot() / "Records", dataRoot()).save(earlier));
        spoil(dataRoot());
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
        const QString folder = QStringLiteral(LODRA_SCREENSHOT_DIR);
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
};

} // namespace

TEST_P(FolderRefusalScreens, EachCausesNoticeGivesItsOwnAdvice)
{
    LODRA_REQUIRE(QGuiApplication::platformName() == QStringLiteral("xcb"), "an X display (run under scripts/test-env.sh)");
    LODRA_REQUIRE(::geteuid() == 0, "root, to give a folder to another user");
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> spoil;
        Why why;
    };
    const fs::path elsewhere = dir.path() / "disk2" / "Records";
    const Case cases[] = {
        {"another-owner", [](const fs::path& d) { ASSERT_EQ(::chown((d / "Records").c_str(), 65534, 65534), 0); }, Why::otherOwner},
        {"open-to-all", [](const fs::path& d) { ASSERT_EQ(::chmod((d / "Records").c_str(), 0777), 0); }, Why::openToOthers},
        {"link",
         [&](const fs::path& d) {
             fs::create_directories(elsewhere.parent_path());
             fs::rename(d / "Records", elsewhere);
             fs::create_directory_symlink(elsewhere, d / "Records");
         },
         Why::notFolder},
        {"data-open-to-all", [](const fs::path& d) { ASSERT_EQ(::chmod(d.c_str(), 0777), 0); }, Why::openToOthers},
        {"sessions-another-owner", [](const fs::path& d) { ASSERT_EQ(::chown((d / "Sessions").c_str(), 65534, 65534), 0); },
         Why::otherOwner},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dataRoot());
        fs::remove_all(elsewhere.parent_path());
        AppStore& s = show(c.spoil);
        ASSERT_TRUE(s.refusedFolder());
        EXPECT_EQ(s.refusedFolder()->why.why, c.why);
        expectShown(s.strings().folderRefusedTitle);
        expectShown(s.folderRefusal());
        expectShown(s.folderRefusalAdvice());
        QQuickItem* command = item("folderRefusalCommand");
        ASSERT_TRUE(command);
        EXPECT_EQ(shown(command), c.why == Why::openToOthers);
        if (c.why == Why::openToOthers) {
            EXPECT_EQ(command->property("text").toString(), s.folderRefusalCommand());
            click(window.get(), item("folderRefusalCopy"));
            EXPECT_EQ(QGuiApplication::clipboard()->text(), s.folderRefusalCommand());
        }
        shoot(QStringLiteral("notice-") + QString::fromLatin1(c.name));
        click(window.get(), item("folderRefusalOk"));
        WAIT_TRUE(!shown(item("folderRefusal")));
        window.reset();
        qml.reset();
        store.reset();
    }
}

TEST_P(FolderRefusalScreens, WhileTheRecordsAreNotUsedTheScreensSaySoAndASaveNamesTheFolder)
{
    LODRA_REQUIRE(QGuiApplication::platformName() == QStringLiteral("xcb"), "an X display (run under scripts/test-env.sh)");
    AppStore& s = show([](const fs::path& d) { ASSERT_EQ(::chmod((d / "Records").c_str(), 0777), 0); });
    const L10n& t = s.strings();
    const QString folder = QString::fromStdString((dataRoot() / "Records").string());
    click(window.get(), item("folderRefusalOk"));
    WAIT_TRUE(!shown(item("folderRefusal")));

    // The live page: why no transcripts show, not "no transcripts yet".
    expectShown(t.recordsNotShown(folder));
    EXPECT_FALSE(visibleTexts().contains(t.historyEmpty));
    EXPECT_TRUE(shown(item("liveUnusedFolderNote")));
    EXPECT_TRUE(shown(item("recentsUnusedFolderNote")));
    expectShown(t.recentsNotSaved);
    shoot(QStringLiteral("live-page"));

    // "How to fix it" shows the notice again.
    click(window.get(), findItem(item("liveUnusedFolderNote"), QStringLiteral("unusedFolderHowTo")));
    expectShown(s.folderRefusal());
    click(window.get(), item("folderRefusalOk"));
    WAIT_TRUE(!shown(item("folderRefusal")));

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

INSTANTIATE_TEST_SUITE_P(Languages, FolderRefusalScreens, ::testing::Values("en", "zh"),
                         [](const auto& info) { return std::string(info.param); });
