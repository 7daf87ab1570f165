#pragma once
// The engine of "-lodraDemoLive": plays a scripted twelve-line meeting as
// timed partial and final lines with speaker numbers, and a synthetic input
// level, without a microphone or a model. It records no audio.
//
// Main thread only; every event is sent from a timer of the main thread or
// from inside stop().
#include "Lodra/live/engine_timers.h"
#include "Lodra/recognition/live_engine.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lodra {

class DemoLiveEngine final : public LiveTranscriptionEngine {
public:
    struct Line {
        int speaker = 1;
        QString text;
    };
    // A uniformly random number in 0…1, both ends included.
    using RandomSource = std::function<double()>;

    static constexpr std::chrono::milliseconds firstLineDelay{900};
    static constexpr std::chrono::milliseconds lineInterval{2600};
    static constexpr std::chrono::milliseconds levelInterval{120};

    // `random` empty: a seeded pseudo-random generator.
    explicit DemoLiveEngine(std::shared_ptr<EngineTimers> timers = EngineTimers::qt(), RandomSource random = {});
    ~DemoLiveEngine() override;

    void start(const LiveEngineContext& context, EventHandler onEvent) override;
    void pause() override;
    void resume() override;
    void stop() override;
    void prewarm(const LiveEngineContext&) override {}

    static const std::vector<Line>& englishScript();
    static const std::vector<Line>& chineseScript();

private:
    void advance();
    void scheduleTick();
    void scheduleLevelTimer();
    void emitLevel();
    void invalidateTimers();
    // Sends one event of the running session; false when the handler ended
    // or replaced the session meanwhile (the caller then stops).
    bool send(const LiveEvent& event);

    std::shared_ptr<EngineTimers> timers_;
    RandomSource random_;
    std::unique_ptr<EngineTimer> timer_;
    std::unique_ptr<EngineTimer> firstFire_;
    std::unique_ptr<EngineTimer> levelTimer_;
    double levelPhase_ = 0;
    size_t index_ = 0;
    std::optional<Line> current_;
    std::vector<Line> script_;
    EventHandler onEvent_;
    quint64 session_ = 0; // counts starts and ends, so a send can tell its session is over
};

} // namespace lodra
