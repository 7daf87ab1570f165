#pragma once
// Timers on the main thread for the live engines. The engines take them as a
// factory so that a test can run a session on a clock of its own.
#include <chrono>
#include <functional>
#include <memory>

namespace lodra {

// A running timer; destroying it stops it (no firing after that).
class EngineTimer {
public:
    virtual ~EngineTimer() = default;
};

class EngineTimers {
public:
    virtual ~EngineTimers() = default;
    // Calls `fire` on the main thread after `interval`, and again every
    // `interval` when `repeating`, until the returned timer goes. The timer
    // may be destroyed from inside `fire`.
    [[nodiscard]] virtual std::unique_ptr<EngineTimer> start(std::chrono::milliseconds interval, bool repeating,
                                                             std::function<void()> fire)
        = 0;

    // Qt's timers on the calling thread's event loop.
    static std::shared_ptr<EngineTimers> qt();
};

} // namespace lodra
