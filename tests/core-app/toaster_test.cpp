// The toast: a newer toast gets its full time, whatever an older one's
// countdown says.
#include "Lodra/core/toaster.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace lodra {
namespace {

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

} // namespace
} // namespace lodra
