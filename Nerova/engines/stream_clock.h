#pragma once
// The time source of a streaming loop: the current moment and a cancellable
// wait. Injected so the loop runs under a fake clock in tests.
#include <chrono>
#include <stop_token>

namespace nerova {

class StreamClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~StreamClock() = default;
    [[nodiscard]] virtual TimePoint now() const = 0;
    // Waits `duration` or until `stop` is requested. Returns true when the
    // whole duration passed, false when stopped.
    virtual bool sleep(std::stop_token stop, std::chrono::nanoseconds duration) = 0;

    // The steady clock with cancellableSleep(); shared, thread-safe.
    static StreamClock& system();
};

} // namespace nerova
