#pragma once
// Running a Qt event loop until something has happened, for the benchmark
// programs that drive the application.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

namespace lodra::bench {

// Processes events until `done()` or `timeoutMs` passed; returns done().
// Between events the thread sleeps (a timer wakes it every `sliceMs` to look
// at `done()` again), so the thread's CPU time is the work it did, not a
// busy wait.
template <class Pred>
bool pumpUntil(Pred done, int timeoutMs = 120000, int sliceMs = 2)
{
    QElapsedTimer t;
    t.start();
    QTimer tick;
    tick.start(sliceMs);
    while (!done() && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return done();
}

} // namespace lodra::bench
