#pragma once
#include <chrono>
#include <stop_token>

namespace nerova {

// Sleeps for `duration` or until `stop` is requested, whichever comes first.
// Returns true when the full duration elapsed, false when cancelled.
bool cancellableSleep(std::stop_token stop, std::chrono::nanoseconds duration);

} // namespace nerova
