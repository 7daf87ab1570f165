#include "Nerova/core/cancellable_sleep.h"

#include <condition_variable>
#include <mutex>

namespace nerova {

bool cancellableSleep(std::stop_token stop, std::chrono::nanoseconds duration)
{
    if (stop.stop_requested())
        return false;
    std::mutex mutex;
    std::condition_variable_any cv;
    std::unique_lock lock(mutex);
    // wait_for with a stop token wakes on request_stop(); the predicate is
    // never true otherwise, so it returns only at the deadline or on a stop.
    cv.wait_for(lock, stop, duration, [] { return false; });
    return !stop.stop_requested();
}

} // namespace nerova
