#pragma once
// libpulse's main-loop interface served by Qt's event loop: the client
// library's sockets, timers and deferred calls become QSocketNotifiers and
// QTimers of the thread that owns the loop, so every libpulse callback of a
// context made over it runs on that thread (the main thread in the app).
//
// Owner's thread only. Free every pa_context made over the loop before the
// loop goes; the loop releases what libpulse left behind when it goes.
#include <pulse/mainloop-api.h>

#include <QObject>

#include <memory>
#include <vector>

struct pa_io_event;
struct pa_time_event;
struct pa_defer_event;

namespace lodra {

class PulseQtMainloop final : public QObject {
public:
    explicit PulseQtMainloop(QObject* parent = nullptr);
    ~PulseQtMainloop() override;
    PulseQtMainloop(const PulseQtMainloop&) = delete;
    PulseQtMainloop& operator=(const PulseQtMainloop&) = delete;

    // What pa_context_new() takes.
    [[nodiscard]] pa_mainloop_api* api() { return &api_; }

private:
    friend struct PulseQtMainloopAccess;
    void scheduleCleanup();
    void cleanup(bool all);

    pa_mainloop_api api_{};
    std::vector<pa_io_event*> ios_;
    std::vector<pa_time_event*> times_;
    std::vector<pa_defer_event*> defers_;
    bool cleanupScheduled_ = false;
};

} // namespace lodra
