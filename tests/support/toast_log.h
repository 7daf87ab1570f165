#pragma once
// A log of what a toaster showed, for tests: each text, when it came and
// when it went.
#include "Lodra/core/toaster.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <optional>
#include <vector>

namespace lodra::test {

// Every text the toaster showed, with the time since the start, and when
// it went away (none: still showing).
struct Shown {
    QString text;
    qint64 atMs;
    std::optional<qint64> goneMs;
};

class ToastLog {
public:
    explicit ToastLog(Toaster& toaster)
        : toaster_(toaster)
    {
        clock_.start();
        QObject::connect(&toaster, &Toaster::changed, &toaster, [this] {
            if (!shown.empty() && !shown.back().goneMs)
                shown.back().goneMs = clock_.elapsed();
            if (toaster_.visible())
                shown.push_back({toaster_.text(), clock_.elapsed(), std::nullopt});
        });
    }
    // Until the toaster is idle (nothing showing or waiting).
    bool waitIdle(int ms = 20'000)
    {
        QElapsedTimer waited;
        waited.start();
        while (toaster_.visible() && waited.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        return !toaster_.visible();
    }
    [[nodiscard]] QStringList texts() const
    {
        QStringList out;
        for (const Shown& s : shown)
            out.append(s.text);
        return out;
    }
    [[nodiscard]] qint64 now() const { return clock_.elapsed(); }
    std::vector<Shown> shown;

private:
    Toaster& toaster_;
    QElapsedTimer clock_;
};

} // namespace lodra::test
