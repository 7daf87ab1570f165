#pragma once
// Collects a live engine's events, with the time they came at when a clock is
// given.
#include "Lodra/recognition/live_engine.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace lodra::test {

struct RecordedEvent {
    LiveEvent event;
    std::chrono::milliseconds at{0};
};

class EventRecorder {
public:
    using Handler = LiveTranscriptionEngine::EventHandler;

    explicit EventRecorder(std::function<std::chrono::milliseconds()> clock = {})
        : clock_(std::move(clock))
    {
    }

    LiveTranscriptionEngine::EventHandler handler()
    {
        return [this](const LiveEvent& e) {
            all.push_back({e, clock_ ? clock_() : std::chrono::milliseconds(0)});
        };
    }

    // Every event except the levels.
    [[nodiscard]] std::vector<RecordedEvent> texts() const
    {
        std::vector<RecordedEvent> out;
        for (const auto& r : all)
            if (r.event.kind != LiveEvent::Kind::level)
                out.push_back(r);
        return out;
    }
    [[nodiscard]] std::vector<float> levels() const
    {
        std::vector<float> out;
        for (const auto& r : all)
            if (r.event.kind == LiveEvent::Kind::level)
                out.push_back(r.event.level);
        return out;
    }
    [[nodiscard]] size_t count(LiveEvent::Kind kind) const
    {
        size_t n = 0;
        for (const auto& r : all)
            n += r.event.kind == kind;
        return n;
    }

    // The texts of the error events, joined: for failure messages.
    [[nodiscard]] std::string errors() const
    {
        std::string out;
        for (const auto& r : all)
            if (r.event.kind == LiveEvent::Kind::error)
                out += (out.empty() ? "" : " | ") + r.event.text.toStdString();
        return out;
    }

    std::vector<RecordedEvent> all;

private:
    std::function<std::chrono::milliseconds()> clock_;
};

} // namespace lodra::test
