// The update footer and the in-app update window over a real store (with a
// stand-in update controller whose phase and window state the tests set),
// and screenshots of the window, the sidebar's card and the footer in both
// languages, kept in the build folder (screenshots/) for people to look at.
#include "Lodra/updates/release_notes.h"
#include "support/screenshot_folder.h"
#include "app/root_view_fixture.h"
#include "update_fixtures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QImage>

using namespace lodra;
using namespace lodra::test;
using Kind = UpdateController::Phase::Kind;

namespace {

QPoint centerOf(QQuickItem* item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

} // namespace

class UpdateWindowTest : public RootViewTest {
protected:
    std::unique_ptr<QQuickWindow> footerWindow;

    void TearDown() override
    {
        footerWindow.reset();
        RootViewTest::TearDown();
    }

    // The footer alone, across a settings column's width.
    QQuickItem* showFooter()
    {
        QQmlComponent component(qml.get());
        component.setData(R"(
            import QtQuick
            import Lodra
            Window {
                width: 640
                height: 48
                visible: true
                color: "white"
                UpdateFooter {
                    objectName: "footer"
                    anchors.fill: parent
                }
            }
        )", QUrl(QStringLiteral("footer_test.qml")));
        footerWindow.reset(qobject_cast<QQuickWindow*>(component.create()));
        if (!footerWindow) {
            ADD_FAILURE() << component.errorString().toStdString();
            return nullptr;
        }
        EXPECT_TRUE(QTest::qWaitForWindowExposed(footerWindow.get()));
        return footerWindow->findChild<QQuickItem*>(QStringLiteral("footer"));
    }
    template <class T = QQuickItem>
    T* inFooter(const char* name) const
    {
        return footerWindow->findChild<T*>(QString::fromLatin1(name));
    }

    static void save(QQuickWindow& w, const QString& name)
    {
        QTest::qWait(300); // let the frames settle
        const QImage shot = w.grabWindow();
        const QString folder = LODRA_SHOTS_FOLDER();
        QDir().mkpath(folder);
        EXPECT_TRUE(shot.save(folder + QLatin1Char('/') + name));
    }
};

TEST_F(UpdateWindowTest, FooterShowsTheVersionAndTheActionOfThePhase)
{
    AppStore& s = makeStore();
    ASSERT_TRUE(showRoot(s));
    ASSERT_TRUE(showFooter());
    const L10n& t = s.strings();
    QQuickItem* button = inFooter("footerButton");
    EXPECT_EQ(inFooter("footerVersion")->property("text").toString(), t.setVersion);
    EXPECT_EQ(button->property("text").toString(), t.updCheck);
    EXPECT_FALSE(inFooter("footerDownloading")->isVisible());
    QTest::mouseClick(footerWindow.get(), Qt::LeftButton, {}, centerOf(button));
    EXPECT_EQ(log->count("updates.checkNow"), 1);

    updates->setPhase({Kind::available, QStringLiteral("0.3")});
    EXPECT_EQ(button->property("text").toString(), t.updCheck);
    updates->setPhase({Kind::downloading, QStringLiteral("0.3")});
    EXPECT_FALSE(button->isVisible());
    EXPECT_EQ(inFooter("footerDownloading")->property("text").toString(), t.updDownloading);
    QTest::mouseClick(footerWindow.get(), Qt::LeftButton, {}, centerOf(inFooter("footerDownloading")));
    EXPECT_EQ(log->count("updates.checkNow"), 1) << "nothing on the line can be pressed while downloading";
    updates->setPhase({Kind::ready, QStringLiteral("0.3")});
    EXPECT_EQ(button->property("text").toString(), t.updRestart);
    QTest::mouseClick(footerWindow.get(), Qt::LeftButton, {}, centerOf(button));
    EXPECT_EQ(log->count("updates.checkNow"), 2);

    s.preferences()->setLanguage(UILanguage::zh);
    EXPECT_EQ(button->property("text").toString(), L10n::zh().updRestart);
    EXPECT_EQ(inFooter("footerVersion")->property("text").toString(), L10n::zh().setVersion);
}

TEST_F(UpdateWindowTest, TheWindowOffersTheUpdateAndPassesTheAnswerOn)
{
    AppStore& s = makeStore();
    ASSERT_TRUE(showRoot(s));
    const L10n& t = s.strings();
    // Nothing offered yet: no window (it is made when first needed).
    EXPECT_FALSE(find<QObject>("updateDialog"));

    std::vector<UpdatePrompt::Choice> answers;
    UpdatePrompt& prompt = updates->promptState;
    prompt.setOnChoice([&](UpdatePrompt::Choice c) { answers.push_back(c); });
    prompt.showOffer(QStringLiteral("0.3"), QStringLiteral("0.2.0"),
                     releaseNotesText(QStringLiteral("<h3>What's new</h3><ul><li>Faster files</li><li><img src=\"https://example.org/t.png\">Fewer clicks</li></ul>")));
    QObject* dialog = nullptr;
    WAIT_TRUE((dialog = find<QObject>("updateDialog")));
    WAIT_TRUE(dialog->property("opened").toBool());
    EXPECT_EQ(find("updateDialogTitle")->property("text").toString(), t.updDialogTitle);
    EXPECT_EQ(find("updateDialogVersions")->property("text").toString(), QStringLiteral("v0.3  ·  You have v0.2.0"));
    const QString notes = find("updateDialogNotes")->property("text").toString();
    EXPECT_TRUE(notes.contains(QStringLiteral("• Faster files\n• Fewer clicks"))) << notes.toStdString();
    EXPECT_FALSE(notes.contains(QStringLiteral("img")));

    // The buttons stand in their row once the dialog has been laid out.
    auto laidOut = [&] {
        return centerOf(find("updateSkipButton")).x() + 80 < centerOf(find("updateLaterButton")).x()
               && centerOf(find("updateLaterButton")).x() + 50 < centerOf(find("updateInstallButton")).x();
    };
    struct Button {
        const char* name;
        UpdatePrompt::Choice choice;
    };
    for (const Button& b : {Button{"updateInstallButton", UpdatePrompt::Choice::install},
                            Button{"updateSkipButton", UpdatePrompt::Choice::skip},
                            Button{"updateLaterButton", UpdatePrompt::Choice::later}}) {
        prompt.showOffer(QStringLiteral("0.3"), QStringLiteral("0.2.0"), QString());
        WAIT_TRUE(dialog->property("opened").toBool());
        EXPECT_EQ(find("updateDialogNotes")->property("text").toString(), t.updNoNotes);
        WAIT_TRUE(laidOut());
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centerOf(find(b.name)));
        ASSERT_FALSE(answers.empty()) << b.name;
        EXPECT_EQ(answers.back(), b.choice) << b.name;
        WAIT_TRUE(!dialog->property("visible").toBool());
    }
    // Escape puts an offer off.
    prompt.showOffer(QStringLiteral("0.3"), QStringLiteral("0.2.0"), QString());
    WAIT_TRUE(dialog->property("opened").toBool());
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_Escape);
    WAIT_TRUE(answers.size() == 4u);
    EXPECT_EQ(answers.back(), UpdatePrompt::Choice::later);

    // A message in the interface language, acknowledged with OK.
    prompt.showMessage(QStringLiteral("updErrSignature"));
    WAIT_TRUE(dialog->property("opened").toBool());
    WAIT_TRUE(find("updateOkButton")->width() > 0 && centerOf(find("updateOkButton")).x() > window->width() / 2);
    EXPECT_EQ(find("updateDialogMessage")->property("text").toString(), t.updErrSignature);
    s.preferences()->setLanguage(UILanguage::zh);
    EXPECT_EQ(find("updateDialogMessage")->property("text").toString(), L10n::zh().updErrSignature);
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, centerOf(find("updateOkButton")));
    WAIT_TRUE(!dialog->property("visible").toBool());
    EXPECT_EQ(prompt.mode(), QStringLiteral("hidden"));
    EXPECT_EQ(answers.size(), 4u);
}

// What the feed says is shown as its own characters, never as markup: a
// version like "<img src=...>" shows those very characters (as wide as they
// are in the item's font), and nothing it names is fetched.
TEST_F(UpdateWindowTest, FeedTextsAreShownAsTheirOwnCharacters)
{
    AppStore& s = makeStore();
    ASSERT_TRUE(showRoot(s));
    LoopbackServer watch;
    const QString image = QStringLiteral("<img src=\"%1\">").arg(watch.url(QStringLiteral("/version.png")));
    struct Case {
        QString version;
        Kind phase;         // the card's phase; idle: the update window instead
        const char* item;
        QString shown;
    };
    const QString installed = QStringLiteral("  ·  ") + s.strings().updInstalledVersion + QStringLiteral(" v0.2.0");
    std::vector<Case> cases;
    for (const QString& version : {image, QStringLiteral("<b>0.3</b>"), QStringLiteral("0.3 &lt;beta&gt;")}) {
        cases.push_back({version, Kind::available, "updateVersion", QStringLiteral("v") + version});
        cases.push_back({version, Kind::downloading, "updateVersion", QStringLiteral("v") + version});
        cases.push_back({version, Kind::idle, "updateDialogVersions", QStringLiteral("v") + version + installed});
    }
    UpdatePrompt& prompt = updates->promptState;
    for (const Case& c : cases) {
        SCOPED_TRACE((c.version + QLatin1Char(' ') + QLatin1String(c.item)).toStdString());
        if (c.phase == Kind::idle) {
            updates->setPhase({Kind::idle, QString()});
            prompt.showOffer(c.version, QStringLiteral("0.2.0"),
                             releaseNotesText(QStringLiteral("<p>Faster<img src=\"%1\"></p>").arg(watch.url(QStringLiteral("/notes.png")))));
            WAIT_TRUE(find<QObject>("updateDialog") && find<QObject>("updateDialog")->property("opened").toBool());
        } else {
            prompt.hide();
            updates->setPhase({c.phase, c.version});
        }
        QQuickItem* text = find(c.item);
        ASSERT_TRUE(text);
        WAIT_TRUE(text->isVisible() && text->width() > 0);
        EXPECT_EQ(text->property("text").toString(), c.shown);
        const qreal wide = QFontMetricsF(text->property("font").value<QFont>()).horizontalAdvance(c.shown);
        EXPECT_NEAR(text->implicitWidth(), wide, 2 + wide / 20) << "not drawn as the characters it holds";
    }
    EXPECT_EQ(find("updateDialogNotes")->property("text").toString(), QStringLiteral("Faster"));

    // A request of the test's own through the same engine, after all of
    // the above: once it arrives, anything the texts asked for would have.
    QQmlComponent component(qml.get());
    component.setData(QStringLiteral("import QtQuick\nImage { source: \"%1\" }").arg(watch.url(QStringLiteral("/after.png"))).toUtf8(),
                      QUrl(QStringLiteral("after_test.qml")));
    std::unique_ptr<QObject> after(component.create());
    ASSERT_TRUE(after) << component.errorString().toStdString();
    qobject_cast<QQuickItem*>(after.get())->setParentItem(window->contentItem());
    WAIT_TRUE(watch.hits(QStringLiteral("/after.png")) > 0);
    EXPECT_EQ(watch.hits(QStringLiteral("/version.png")), 0);
    EXPECT_EQ(watch.hits(QStringLiteral("/notes.png")), 0);
}

// The longest notes a feed can carry reach the window cut to a length
// anyone reads (the updater makes them on a worker): the window lays them
// out and draws them without holding its thread, and says where they were
// cut.
TEST_F(UpdateWindowTest, TheLongestNotesAreDrawnWithoutHoldingTheWindow)
{
    AppStore& s = makeStore();
    ASSERT_TRUE(showRoot(s));
    UpdatePrompt& prompt = updates->promptState;
    // The window is made once, before anything is measured.
    prompt.showOffer(QStringLiteral("0.3"), QStringLiteral("0.2.0"), QStringLiteral("Faster"));
    WAIT_TRUE(find<QObject>("updateDialog") && find<QObject>("updateDialog")->property("opened").toBool());
    prompt.later();
    WAIT_TRUE(!find<QObject>("updateDialog")->property("visible").toBool());

    struct Case {
        const char* name;
        QString notes;
    };
    const std::vector<Case> cases = {
        {"300,000 paragraphs", QStringLiteral("<p>A line of the notes</p>").repeated(300000)},
        {"one paragraph of 3 MB", QStringLiteral("<p>") + QStringLiteral("words ").repeated(500000)},
        {"3 MB of plain text", QStringLiteral("words ").repeated(500000)},
        {"300,000 nested blocks", QStringLiteral("<div>").repeated(300000) + QStringLiteral("Deep note")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString notes = releaseNotesText(c.notes);
        int frames = 0;
        const auto counting = QObject::connect(window.get(), &QQuickWindow::frameSwapped, window.get(), [&] { ++frames; });
        QElapsedTimer turn;
        turn.start();
        qint64 longest = 0;
        prompt.showOffer(QStringLiteral("0.3"), QStringLiteral("0.2.0"), notes);
        // Open, and drawn once more after that.
        int framesWhenOpened = -1;
        ASSERT_TRUE(waitUntil(
            [&] {
                longest = std::max(longest, turn.restart());
                if (framesWhenOpened < 0 && find<QObject>("updateDialog")->property("opened").toBool()) {
                    framesWhenOpened = frames;
                    window->update();
                }
                return framesWhenOpened >= 0 && frames > framesWhenOpened;
            },
            30000))
            << "opened: " << framesWhenOpened << " frames: " << frames;
        QObject::disconnect(counting);
        EXPECT_LT(longest, 1000);
        const QString shown = find("updateDialogNotes")->property("text").toString();
        EXPECT_FALSE(shown.isEmpty());
        EXPECT_LT(shown.size(), 200'000);
        prompt.later();
        WAIT_TRUE(!find<QObject>("updateDialog")->property("visible").toBool());
    }
}

class UpdateScreenshots : public UpdateWindowTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(UpdateScreenshots, WindowCardAndFooter)
{
    LODRA_REQUIRE(QGuiApplication::platformName() == QStringLiteral("xcb"), "an X display (run under scripts/test-env.sh)");
    const QString language = QString::fromLatin1(GetParam());
    writeSettings(R"({"lodra.language": ")" + language.toStdString() + R"(", "lodra.diarization": false, "lodra.smartPunct": false})");
    AppStore& s = makeStore();
    ASSERT_TRUE(showRoot(s));

    updates->setPhase({Kind::available, QStringLiteral("0.3")});
    updates->promptState.showOffer(
        QStringLiteral("0.3"), QStringLiteral("0.1.0"),
        releaseNotesText(language == QStringLiteral("zh")
            ? QStringLiteral("<h3>Lodra 0.3</h3><ul><li>文件转录速度提升约 30%</li><li>听写结束后自动粘贴更可靠</li><li>修复了历史记录搜索中的若干问题</li></ul>")
            : QStringLiteral("<h3>Lodra 0.3</h3><ul><li>File transcription is about 30% faster</li><li>Pasting after dictation is more reliable</li><li>Several fixes to history search</li></ul>")));
    WAIT_TRUE(find<QObject>("updateDialog") && find<QObject>("updateDialog")->property("opened").toBool());
    save(*window, QStringLiteral("update-window-%1.png").arg(language));
    // Notes whose list follows a line of plain text and a comment: read as
    // HTML all the same, never shown as raw tags.
    updates->promptState.showOffer(
        QStringLiteral("0.3"), QStringLiteral("0.1.0"),
        releaseNotesText(language == QStringLiteral("zh")
            ? QStringLiteral("Lodra 0.3 更新内容\n<!-- 0.3 -->\n<ul><li>文件转录速度提升约 30%</li><li>听写结束后自动粘贴更可靠</li></ul>")
            : QStringLiteral("What's new in Lodra 0.3\n<!-- 0.3 -->\n<ul><li>File transcription is about 30% faster</li><li>Pasting after dictation is more reliable</li></ul>")));
    WAIT_TRUE(find("updateDialogNotes")->property("text").toString().contains(QStringLiteral("• ")));
    EXPECT_FALSE(find("updateDialogNotes")->property("text").toString().contains(QLatin1Char('<')));
    save(*window, QStringLiteral("update-window-plain-first-%1.png").arg(language));
    // Plain lines holding a link, bold words, a <br> and a reference: each
    // line kept, the words in angle brackets that are no tag too.
    const bool zh = language == QStringLiteral("zh");
    updates->promptState.showOffer(
        QStringLiteral("0.3"), QStringLiteral("0.1.0"),
        releaseNotesText(zh ? QStringLiteral("Lodra 0.3.0 更新内容：\n- 导出<b>更快</b>\n- 修复了一处崩溃<br>- 按 <Enter> 粘贴\n\n"
                                             "详见<a href=\"https://example.org/0.3\">更新说明</a> &amp; 常见问题")
                            : QStringLiteral("What is new in 0.3.0:\n- <b>Faster</b> export\n- Fixed a crash<br>- Press <Enter> to paste\n\n"
                                             "See <a href=\"https://example.org/0.3\">the notes</a> &amp; the FAQ")));
    const QString lines = zh ? QStringLiteral("Lodra 0.3.0 更新内容：\n- 导出更快\n- 修复了一处崩溃\n- 按 <Enter> 粘贴\n\n详见更新说明 & 常见问题")
                             : QStringLiteral("What is new in 0.3.0:\n- Faster export\n- Fixed a crash\n- Press <Enter> to paste\n\n"
                                              "See the notes & the FAQ");
    WAIT_TRUE(find("updateDialogNotes")->property("text").toString().contains(QStringLiteral("\n- ")));
    EXPECT_EQ(find("updateDialogNotes")->property("text").toString().toStdString(), lines.toStdString());
    save(*window, QStringLiteral("update-window-plain-lines-%1.png").arg(language));
    // A version that looks like markup is shown as it is written.
    updates->setPhase({Kind::available, QStringLiteral("<b>0.3</b>")});
    updates->promptState.showOffer(QStringLiteral("<img src=\"http://127.0.0.1:9/v.png\">"), QStringLiteral("0.1.0"),
                                   releaseNotesText(QStringLiteral("<p>Lodra <b>0.3</b></p>")));
    WAIT_TRUE(find("updateDialogVersions")->property("text").toString().startsWith(QStringLiteral("v<img")));
    save(*window, QStringLiteral("update-window-markup-%1.png").arg(language));
    // Notes longer than anyone reads, scrolled to where they were cut.
    const QString line = language == QStringLiteral("zh") ? QStringLiteral("<p>修复了历史记录搜索中的若干问题</p>")
                                                          : QStringLiteral("<p>Several fixes to history search</p>");
    updates->promptState.showOffer(QStringLiteral("0.3"), QStringLiteral("0.1.0"), releaseNotesText(line.repeated(300000)));
    WAIT_TRUE(find("updateDialogNotes")->property("text").toString().endsWith(QStringLiteral("…")));
    QQuickItem* notesView = find("updateDialogNotes")->parentItem()->parentItem();
    WAIT_TRUE(notesView->property("contentHeight").toReal() > 10 * notesView->height());
    notesView->setProperty("contentY", notesView->property("contentHeight").toReal() - notesView->height());
    save(*window, QStringLiteral("update-window-long-notes-%1.png").arg(language));
    // A newer version the feed puts at an address that is not HTTPS.
    updates->promptState.showMessage(QStringLiteral("updErrInsecure"));
    WAIT_TRUE(find("updateDialogMessage")->property("text").toString() == s.strings().updErrInsecure);
    save(*window, QStringLiteral("update-window-insecure-%1.png").arg(language));
    updates->setPhase({Kind::available, QStringLiteral("0.3")});

    updates->promptState.hide();
    WAIT_TRUE(!find<QObject>("updateDialog")->property("visible").toBool());
    updates->setPhase({Kind::downloading, QStringLiteral("0.3")});
    save(*window, QStringLiteral("update-card-downloading-%1.png").arg(language));
    updates->setPhase({Kind::ready, QStringLiteral("0.3")});
    updates->promptState.showMessage(QStringLiteral("updErrSignature"));
    WAIT_TRUE(find<QObject>("updateDialog")->property("opened").toBool());
    save(*window, QStringLiteral("update-card-ready-message-%1.png").arg(language));

    ASSERT_TRUE(showFooter());
    updates->setPhase({Kind::idle, QString()});
    save(*footerWindow, QStringLiteral("update-footer-idle-%1.png").arg(language));
    updates->setPhase({Kind::downloading, QStringLiteral("0.3")});
    save(*footerWindow, QStringLiteral("update-footer-downloading-%1.png").arg(language));
}

INSTANTIATE_TEST_SUITE_P(Languages, UpdateScreenshots, ::testing::Values("en", "zh"));
