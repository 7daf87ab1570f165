#pragma once
// Waiting on the main thread's event loop in GoogleTest tests.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

namespace lodra::test {

// Processes events until `done` holds or the time is up; whether it held.
template <class Pred>
bool waitUntil(Pred done, int timeoutMs = 10000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Objects let go with deleteLater() go too, as in an event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// Runs the event loop until `done` holds or the time is up, sleeping
// between events rather than spinning on a core a started program needs (a
// tick wakes it to look again); whether it held. For tests that wait on
// another process: its output, its D-Bus calls, its end.
template <class Pred>
bool pumpFor(Pred done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    QTimer tick;
    tick.start(50);
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 100);
    return done();
}

} // namespace lodra::test

// QtTest's QTRY_* macros only log under GoogleTest; these wait the same way
// and fail the test.
#define WAIT_TRUE(cond) ASSERT_TRUE(::lodra::test::waitUntil([&] { return static_cast<bool>(cond); })) << #cond
#define WAIT_EQ(a, b)                                            \
    do {                                                         \
        ::lodra::test::waitUntil([&] { return (a) == (b); });    \
        ASSERT_EQ(a, b);                                         \
    } while (0)
