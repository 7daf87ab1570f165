#include "Nerova/engines/stream_clock.h"

#include "Nerova/core/cancellable_sleep.h"

namespace nerova {
namespace {

class SystemStreamClock final : public StreamClock {
public:
    [[nodiscard]] TimePoint now() const override { return std::chrono::steady_clock::now(); }
    bool sleep(std::stop_token stop, std::chrono::nanoseconds duration) override
    {
        return cancellableSleep(std::move(stop), duration);
    }
};

} // namespace

StreamClock& StreamClock::system()
{
    static SystemStreamClock clock;
    return clock;
}

} // namespace nerova
