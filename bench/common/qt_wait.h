#pragma once
// Running a Qt event loop until something has happened, for the benchmark
// programs that drive the application.
#include <QCoreApplication>
#include <QElapsedTimer>

namespace lodra::bench {

// Processes events until `done()` or `timeoutMs` passed; returns done().
template <class Pred>
bool pumpUntil(Pred done, int timeoutMs = 120000, int sliceMs = 2)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, sliceMs);
    return done();
}

} // namespace lodra::bench
