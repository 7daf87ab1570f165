#pragma once
// EngineTimers on a clock the test moves by hand: advance() fires every timer
// that falls due, in time order, as the real timers would.
#include "Lodra/live/engine_timers.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace lodra::test {

class ManualTimers final : public EngineTimers {
public:
    using ms = std::chrono::milliseconds;

    std::unique_ptr<EngineTimer> start(ms interval, bool repeating, std::function<void()> fire) override
    {
        auto entry = std::make_shared<Entry>(Entry{now_ + interval, interval, repeating, std::move(fire), true});
        entries_.push_back(entry);
        return std::make_unique<Handle>(entry);
    }

    // Moves the clock forward by `step`, firing what falls due on the way.
    void advance(ms step)
    {
        const ms until = now_ + step;
        for (;;) {
            std::erase_if(entries_, [](const auto& e) { return !e->alive; });
            auto next = std::min_element(entries_.begin(), entries_.end(),
                                         [](const auto& a, const auto& b) { return a->due < b->due; });
            if (next == entries_.end() || (*next)->due > until)
                break;
            auto entry = *next;
            now_ = entry->due;
            if (entry->repeating)
                entry->due += entry->interval;
            else
                entry->alive = false;
            auto fire = entry->fire; // the timer may be destroyed while it fires
            fire();
        }
        now_ = until;
    }

    [[nodiscard]] ms now() const { return now_; }
    [[nodiscard]] size_t running() const
    {
        return size_t(std::count_if(entries_.begin(), entries_.end(), [](const auto& e) { return e->alive; }));
    }

private:
    struct Entry {
        ms due;
        ms interval;
        bool repeating;
        std::function<void()> fire;
        bool alive;
    };
    struct Handle final : EngineTimer {
        explicit Handle(std::shared_ptr<Entry> e)
            : entry(std::move(e))
        {
        }
        ~Handle() override { entry->alive = false; }
        std::shared_ptr<Entry> entry;
    };
    std::vector<std::shared_ptr<Entry>> entries_;
    ms now_{0};
};

} // namespace lodra::test
