// The notice window of a launch that meets another Lodra, on the harness's
// real X server, in English and in Chinese, in every state it shows: while
// it waits (the other Lodra closing, not answering, not listening), as this
// launch opens once the other has ended, and when it opens no window (gave
// up, cannot start). Each state has a title of its own that says what is
// happening (never "did not open" while Lodra opens), the window holds all
// of its words and its button, and the spinner keeps to its own place
// beside the title. Each is shot for people to look at
// (launch-notice-*.png).
#include "Lodra/app/launch_meeting.h"
#include "Lodra/core/l10n.h"
#include "app/other_lodra.h"
#include "support/qt_wait.h"
#include "support/screenshot_folder.h"
#include "support/test_env.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <fstream>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

using namespace lodra;
using namespace lodra::test;
namespace fs = std::filesystem;
using State = LaunchMeeting::State;

namespace {

class LaunchNoticeScreens : public ::testing::TestWithParam<UILanguage> {};

QQuickItem* itemNamed(QQuickWindow& window, const char* name)
{
    return window.findChild<QQuickItem*>(QString::fromLatin1(name));
}

QRectF sceneRect(const QQuickItem* item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

} // namespace

TEST_P(LaunchNoticeScreens, EachStateHasItsOwnTitleAndTheWindowHoldsItsWordsAndButton)
{
    LODRA_REQUIRE(QGuiApplication::platformName() == QStringLiteral("xcb"), "an X display (run under scripts/test-env.sh)");
    const UILanguage language = GetParam();
    const L10n& t = L10n::of(language);
    struct Case {
        const char* name;
        std::function<void(const TempDir&, Other&)> arrange;
        State shows;                   // the state the shot is taken in
        std::chrono::milliseconds patience;
        bool otherEnds;                // the other Lodra ends once the launch waits
        QString title;
        bool spinner;
        QString button;                // empty: none
    };
    const auto quitting = [](const TempDir& dir, Other& other) {
        other.lodra = std::make_unique<SingleInstance>(runtimeIn(dir), dataIn(dir));
        ASSERT_TRUE(other.lodra->becomePrimary());
        other.lodra->stopAnswering();
    };
    const auto stuck = [](const TempDir& dir, Other& other) { other.silent = std::make_unique<SilentLodra>(dir, true); };
    const auto deaf = [](const TempDir& dir, Other& other) { other.silent = std::make_unique<SilentLodra>(dir, false); };
    const auto openRuntime = [](const TempDir& dir, Other&) {
        fs::create_directories(dir.path() / "run" / "Lodra");
        fs::permissions(dir.path() / "run" / "Lodra", fs::perms::all, fs::perm_options::replace);
    };
    const auto fileAtRuntime = [](const TempDir& dir, Other&) {
        fs::create_directories(dir.path() / "run");
        std::ofstream(dir.path() / "run" / "Lodra") << "not a folder";
    };
    using namespace std::chrono_literals;
    const Case cases[] = {
        {"closing", quitting, State::closing, 60s, false, t.launchClosingTitle, true, t.launchStopWaiting},
        {"busy", stuck, State::busy, 60s, false, t.launchBusyTitle, true, t.launchStopWaiting},
        {"unheard", deaf, State::unheard, 60s, false, t.launchBusyTitle, true, t.launchStopWaiting},
        {"opening", quitting, State::primary, 60s, true, t.launchOpeningTitle, true, QString()},
        {"gave-up-closing", quitting, State::gaveUp, 1s, false, t.launchNotOpenedTitle, false, t.launchClose},
        {"gave-up-no-answer", stuck, State::gaveUp, 1s, false, t.launchNotOpenedTitle, false, t.launchClose},
        {"gave-up-unheard", deaf, State::gaveUp, 1s, false, t.launchNotOpenedTitle, false, t.launchClose},
        {"cannot-start", openRuntime, State::refused, 60s, false, t.launchCannotStartTitle, false, t.launchClose},
        {"cannot-start-not-a-folder", fileAtRuntime, State::refused, 60s, false, t.launchCannotStartTitle, false,
         t.launchClose},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Other other;
        c.arrange(dir, other);
        SingleInstance launch(runtimeIn(dir), dataIn(dir));
        ASSERT_FALSE(launch.becomePrimary());
        LaunchMeeting::Options options;
        options.patience = c.patience;
        options.retry = std::chrono::milliseconds(20);
        options.busyAfter = std::chrono::milliseconds(200);
        LaunchMeeting meeting(launch, QUrl(), false, language, options);
        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        engine.setInitialProperties({{QStringLiteral("meeting"), QVariant::fromValue(&meeting)}});
        engine.load(QUrl(QStringLiteral("qrc:/Lodra/app/LaunchNotice.qml")));
        ASSERT_FALSE(engine.rootObjects().isEmpty());
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
        ASSERT_TRUE(window);
        meeting.start();
        if (c.otherEnds) {
            ASSERT_TRUE(waitUntil([&] { return meeting.state() == State::closing; }, 10000));
            // Shown first with the short words of the wait: the window
            // grows with the words that follow.
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
            other.end();
        }
        ASSERT_TRUE(waitUntil([&] { return meeting.state() == c.shows; }, 20000)) << static_cast<int>(meeting.state());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        QTest::qWait(300); // the window takes its new height, the frames settle

        EXPECT_EQ(window->title(), c.title);
        QQuickItem* title = itemNamed(*window, "launchNoticeTitle");
        QQuickItem* message = itemNamed(*window, "launchNoticeMessage");
        QQuickItem* busy = itemNamed(*window, "launchNoticeBusy");
        QQuickItem* button = itemNamed(*window, "launchNoticeButton");
        ASSERT_TRUE(title && message && busy && button);
        EXPECT_EQ(title->property("text").toString(), c.title);
        EXPECT_FALSE(message->property("text").toString().isEmpty());
        // Words of the interface's language alone: the system's go to the log.
        for (const char* system : {"refusing", "mode 0", "not 0700", " 1 seconds"})
            EXPECT_FALSE(message->property("text").toString().contains(QString::fromLatin1(system)))
                << message->property("text").toString().toStdString();
        EXPECT_EQ(busy->isVisible(), c.spinner);
        EXPECT_EQ(button->isVisible(), !c.button.isEmpty());
        const QRectF inside(0, 0, window->width(), window->height());
        // Every line of the words, and the button, inside the window.
        EXPECT_TRUE(inside.contains(sceneRect(message)))
            << "message " << sceneRect(message).bottom() << " below the window's " << window->height();
        if (button->isVisible()) {
            EXPECT_EQ(button->property("label").toString(), c.button);
            EXPECT_TRUE(inside.contains(sceneRect(button)))
                << "button " << sceneRect(button).bottom() << " below the window's " << window->height();
        }
        if (c.spinner) {
            // The spinner and what it draws stay left of the title.
            const QRectF drawn = busy->mapRectToScene(busy->childrenRect()).united(sceneRect(busy));
            const qreal words = sceneRect(title).left() + title->property("leftPadding").toReal();
            EXPECT_LE(drawn.right(), words) << "the spinner draws over the title";
            EXPECT_LE(drawn.bottom(), sceneRect(message).top()) << "the spinner draws over the words below";
            EXPECT_TRUE(inside.contains(drawn));
        }
        const QImage shot = window->grabWindow();
        ASSERT_FALSE(shot.isNull());
        const QString folder = LODRA_SHOTS_FOLDER();
        QDir().mkpath(folder);
        EXPECT_TRUE(shot.save(folder + QStringLiteral("/launch-notice-%1-%2.png")
                                            .arg(QString::fromLatin1(c.name), language == UILanguage::zh ? "zh" : "en")));
        window->close();
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, LaunchNoticeScreens, ::testing::Values(UILanguage::en, UILanguage::zh),
                         [](const auto& info) { return info.param == UILanguage::zh ? "zh" : "en"; });
