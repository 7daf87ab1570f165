#include "Lodra/live/engine_timers.h"

#include <QTimer>

namespace lodra {
namespace {

class QtEngineTimer final : public EngineTimer {
public:
    QtEngineTimer(std::chrono::milliseconds interval, bool repeating, std::function<void()> fire)
        : timer_(new QTimer)
    {
        timer_->setSingleShot(!repeating);
        timer_->setInterval(interval);
        QObject::connect(timer_, &QTimer::timeout, timer_, std::move(fire));
        timer_->start();
    }
    ~QtEngineTimer() override
    {
        // This may run inside the timer's own timeout: stop it now, free it
        // from the event loop.
        timer_->stop();
        QObject::disconnect(timer_, nullptr, nullptr, nullptr);
        timer_->deleteLater();
    }

private:
    QTimer* timer_;
};

class QtEngineTimers final : public EngineTimers {
public:
    std::unique_ptr<EngineTimer> start(std::chrono::milliseconds interval, bool repeating,
                                       std::function<void()> fire) override
    {
        return std::make_unique<QtEngineTimer>(interval, repeating, std::move(fire));
    }
};

} // namespace

std::shared_ptr<EngineTimers> EngineTimers::qt()
{
    return std::make_shared<QtEngineTimers>();
}

} // namespace lodra
