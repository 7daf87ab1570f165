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
    Toaster toaster(2000);
    QSignalSpy changed(&toaster, &Toaster::changed);
    toaster.show(QStringLiteral("first"));
    spin(1200);
    toaster.show(QStringLiteral("second"));
    spin(1200); // past the first toast's end, well before the second's
    EXPECT_TRUE(toaster.visible());
    EXPECT_EQ(toaster.text(), QStringLiteral("second"));
    EXPECT_EQ(changed.count(), 2);
    ASSERT_TRUE(changed.wait(5000));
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
