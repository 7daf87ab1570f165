// The toast: a newer toast gets its full time, whatever an older one's
// countdown says; with a minimum time, a newer toast waits until the one
// showing has had it, and none is lost or shown twice.
#include "Lodra/core/toaster.h"
#include "support/toast_log.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

namespace lodra {
namespace {

using test::ToastLog;

void spin(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

TEST(Toaster, AnOlderCountdownNeverHidesANewerToast)
{
    // The second toast comes 0.7 s into the first: the first's countdown
    // would hide it 1.3 s later, its own not before 2 s.
    Toaster toaster(2000);
    QSignalSpy changed(&toaster, &Toaster::changed);
    toaster.show(QStringLiteral("first"));
    spin(700);
    ASSERT_TRUE(toaster.visible());
    QElapsedTimer sinceSecond;
    sinceSecond.start();
    toaster.show(QStringLiteral("second"));
    EXPECT_EQ(toaster.text(), QStringLiteral("second"));
    EXPECT_EQ(changed.count(), 2);
    ASSERT_TRUE(changed.wait(10000)) << "the second toast was never hidden";
    // A timer may fire up to 5% early; a busy machine only makes it later.
    EXPECT_GE(sinceSecond.elapsed(), 1800) << "the first toast's countdown hid the second";
    EXPECT_FALSE(toaster.visible());
    EXPECT_EQ(toaster.text(), QString());

    // The same text again is shown again; hiding twice says so once.
    toaster.show(QStringLiteral("second"));
    EXPECT_EQ(changed.count(), 4);
    toaster.hide();
    toaster.hide();
    EXPECT_EQ(changed.count(), 5);
}

// Toasts raised together each reach the screen, in order, and none goes
// before its minimum; the last one stays its whole time. A timer may fire
// up to 5% early: the bounds allow for that.
TEST(Toaster, AToastWaitsUntilTheOneShowingHasHadItsMinimum)
{
    struct Case {
        const char* name;
        std::function<void(Toaster&)> raise;
        QStringList expected;
        std::vector<int> minimumMs; // on screen at least, per toast
    };
    const Case cases[] = {
        {"three at once, the third twice",
         [](Toaster& t) {
             t.show(QStringLiteral("first"));
             t.show(QStringLiteral("second"));
             t.show(QStringLiteral("third"));
             t.show(QStringLiteral("third"));
         },
         {"first", "second", "third"},
         {400, 400, 1000}},
        {"a long sentence that must be read, then a short one",
         [](Toaster& t) {
             t.showFor(QStringLiteral("long"), 1500, 1500);
             t.show(QStringLiteral("short"));
         },
         {"long", "short"},
         {1500, 1000}},
        {"the same text again while it waits behind another",
         [](Toaster& t) {
             t.show(QStringLiteral("a"));
             t.show(QStringLiteral("b"));
             t.show(QStringLiteral("a"));
         },
         {"a", "b", "a"},
         {400, 400, 1000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Toaster toaster(1000, 400);
        ToastLog log(toaster);
        c.raise(toaster);
        ASSERT_TRUE(log.waitIdle());
        ASSERT_EQ(log.texts(), c.expected);
        for (size_t i = 0; i < log.shown.size(); ++i) {
            ASSERT_TRUE(log.shown[i].goneMs.has_value());
            EXPECT_GE(*log.shown[i].goneMs - log.shown[i].atMs, c.minimumMs[i] * 95 / 100)
                << log.shown[i].text.toStdString() << " was replaced too early";
        }
    }
}

// Once the toast showing has had its minimum, a newer one takes its place at
// once (as without a minimum); hiding drops the ones waiting.
TEST(Toaster, AfterItsMinimumAToastIsReplacedAtOnceAndHidingDropsTheQueue)
{
    Toaster toaster(2000, 200);
    ToastLog log(toaster);
    toaster.show(QStringLiteral("first"));
    // Its minimum passing is no event of its own: the time is the point.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    toaster.show(QStringLiteral("second"));
    EXPECT_EQ(toaster.text(), QStringLiteral("second"));
    EXPECT_EQ(toaster.waiting(), 0);

    toaster.show(QStringLiteral("third"));
    toaster.show(QStringLiteral("fourth"));
    EXPECT_EQ(toaster.text(), QStringLiteral("second"));
    EXPECT_EQ(toaster.waiting(), 2);
    toaster.hide();
    EXPECT_FALSE(toaster.visible());
    EXPECT_EQ(toaster.waiting(), 0);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(log.texts(), (QStringList{"first", "second"}));
}

// The queue is bounded: a text waits once, where it was last said; past
// maxWaiting the oldest waiting toast goes, unless it must be read. Each case
// raises its toasts at once (a burst, as a busy producer does) behind one
// that shows, and reads what reached the screen.
TEST(Toaster, TheQueueHoldsATextOnceAndAtMostAFewWaiting)
{
    const auto numbered = [](Toaster& t, int from, int to) {
        for (int i = from; i <= to; ++i)
            t.show(QStringLiteral("t%1").arg(i));
    };
    struct Case {
        const char* name;
        std::function<void(Toaster&)> raise;
        QStringList expected;
    };
    const Case cases[] = {
        {"a burst of different texts: the newest few wait",
         [&](Toaster& t) { numbered(t, 0, 20); },
         {"t0", "t18", "t19", "t20"}},
        {"one text said at a high rate waits once",
         [](Toaster& t) {
             t.show(QStringLiteral("showing"));
             for (int i = 0; i < 200; ++i)
                 t.show(QStringLiteral("too quiet"));
         },
         {"showing", "too quiet"}},
        {"two texts taking turns at a high rate: each waits once, in the order last said",
         [](Toaster& t) {
             t.show(QStringLiteral("showing"));
             for (int i = 0; i < 100; ++i) {
                 t.show(QStringLiteral("disk refuses"));
                 t.show(QStringLiteral("disk is back"));
             }
             t.show(QStringLiteral("disk refuses"));
         },
         {"showing", "disk is back", "disk refuses"}},
        {"a sentence that must be read, waiting, outlasts a burst behind it",
         [&](Toaster& t) {
             t.show(QStringLiteral("showing"));
             t.showFor(QStringLiteral("part missing"), 300, 300, Toaster::Importance::mustBeRead);
             numbered(t, 1, 20);
         },
         {"showing", "part missing", "t19", "t20"}},
        {"amended where it waits, it is still one that must be read",
         [&](Toaster& t) {
             t.show(QStringLiteral("showing"));
             t.showFor(QStringLiteral("part missing"), 300, 300, Toaster::Importance::mustBeRead);
             numbered(t, 1, 2);
             t.amend(QStringLiteral("part missing"), QStringLiteral("part missing\nanother"), 300, 300,
                     Toaster::Importance::mustBeRead);
             numbered(t, 3, 20);
         },
         {"showing", "part missing\nanother", "t19", "t20"}},
        {"said again while it waits, it keeps being one that must be read",
         [&](Toaster& t) {
             t.show(QStringLiteral("showing"));
             t.showFor(QStringLiteral("part missing"), 300, 300, Toaster::Importance::mustBeRead);
             t.show(QStringLiteral("part missing"));
             numbered(t, 1, 20);
         },
         {"showing", "part missing", "t19", "t20"}},
        {"while it shows, a burst behind it keeps the newest few",
         [&](Toaster& t) {
             t.showFor(QStringLiteral("part missing"), 300, 300, Toaster::Importance::mustBeRead);
             numbered(t, 1, 20);
         },
         {"part missing", "t18", "t19", "t20"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Toaster toaster(300, 20);
        ToastLog log(toaster);
        c.raise(toaster);
        EXPECT_LE(toaster.waiting(), Toaster::maxWaiting);
        ASSERT_TRUE(log.waitIdle());
        EXPECT_EQ(log.texts(), c.expected) << log.texts().join(QStringLiteral(" | ")).toStdString();
    }
}

// A toast changed in place where it is: showing, it shows the new text and
// starts its time again; waiting, it shows the new text when its turn comes.
// A text no toast says is not amended.
TEST(Toaster, AToastIsAmendedWhereItShowsOrWaits)
{
    Toaster toaster(600, 300);
    ToastLog log(toaster);
    toaster.show(QStringLiteral("engines"));
    toaster.show(QStringLiteral("download"));
    EXPECT_TRUE(toaster.amend(QStringLiteral("engines"), QStringLiteral("engines\nplayback"), 600, 600));
    EXPECT_EQ(toaster.text(), QStringLiteral("engines\nplayback"));
    EXPECT_TRUE(toaster.amend(QStringLiteral("download"), QStringLiteral("download again"), 600));
    EXPECT_FALSE(toaster.amend(QStringLiteral("nothing"), QStringLiteral("x"), 600));
    ASSERT_TRUE(log.waitIdle());
    ASSERT_EQ(log.texts(), (QStringList{"engines", "engines\nplayback", "download again"}));
    // The amended toast had its new minimum from the amendment on.
    EXPECT_GE(*log.shown[1].goneMs - log.shown[1].atMs, 570);
}

} // namespace
} // namespace lodra
