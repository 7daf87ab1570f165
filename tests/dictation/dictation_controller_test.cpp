// The dictation controller's timing rules against a scripted engine, clock,
// indicator and paste; and the indicator's arithmetic.
#include "Lodra/dictation/indicator_math.h"
#include "Lodra/dictation/live_dictation_controller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

using namespace lodra;

namespace {

struct World {
    double now = 100.0;
    std::multimap<double, std::function<void()>> timers;
    std::vector<std::string> log; // engine, indicator and paste calls in order
    LiveTranscriptionEngine::EventHandler handler;
};

class ScriptedEngine final : public LiveTranscriptionEngine {
public:
    explicit ScriptedEngine(World& world) : world_(world) {}
    void start(const LiveEngineContext&, EventHandler onEvent) override
    {
        world_.log.push_back("engine.start");
        world_.handler = std::move(onEvent);
    }
    void pause() override {}
    void resume() override {}
    void stop() override { world_.log.push_back("engine.stop"); }
    void prewarm(const LiveEngineContext&) override {}

private:
    World& world_;
};

class RecordingIndicator final : public DictationIndicator {
public:
    explicit RecordingIndicator(World& world) : world_(world) {}
    void setStyleProvider(StyleProvider) override {}
    void show(IndicatorPhase phase) override { world_.log.push_back("show." + rawValue(phase).toStdString()); }
    void setLevel(float level) override { world_.log.push_back("level." + std::to_string(static_cast<int>(level * 10))); }
    void flash(IndicatorPhase phase) override { world_.log.push_back("flash." + rawValue(phase).toStdString()); }
    void hide() override { world_.log.push_back("hide"); }
    void hideNow() override { world_.log.push_back("hideNow"); }

private:
    World& world_;
};

struct Harness {
    World world;
    ScriptedEngine engine{world};
    std::unique_ptr<LiveDictationController> controller;
    struct Completion {
        QString text;
        std::vector<DictationSegment> segments;
        qint64 duration;
    };
    std::vector<Completion> completions;

    Harness()
    {
        LiveDictationController::Parts parts;
        parts.indicator = std::make_unique<RecordingIndicator>(world);
        parts.paste = [this](const QString& text) { world.log.push_back("paste:" + text.toStdString()); };
        parts.now = [this] { return world.now; };
        parts.after = [this](int ms, std::function<void()> task) { world.timers.emplace(world.now + ms / 1000.0, std::move(task)); };
        controller = std::make_unique<LiveDictationController>(engine, std::move(parts));
        controller->setContextProvider([] { return LiveEngineContext{}; });
        controller->setOnComplete([this](const QString& text, const std::vector<DictationSegment>& segments, qint64 duration) {
            completions.push_back({text, segments, duration});
        });
        controller->setOnFailure([this](LiveFailure failure, const QString& error) {
            world.log.push_back("failure:" + (failure == LiveFailure::micMissing ? std::string("mic-missing") : error.toStdString()));
        });
    }

    // Moves the clock to `t` seconds after the start of the script, running
    // the delayed tasks that fall due on the way.
    void at(double t)
    {
        const double target = 100.0 + t;
        while (!world.timers.empty() && world.timers.begin()->first <= target) {
            auto node = world.timers.extract(world.timers.begin());
            world.now = node.key();
            node.mapped()();
        }
        world.now = target;
    }
    void event(LiveEvent::Kind kind, const QString& text = {}, float level = 0)
    {
        ASSERT_TRUE(world.handler);
        world.handler(LiveEvent{kind, text, std::nullopt, level});
    }
    void final(const QString& text) { event(LiveEvent::Kind::final, text); }
    // "mic-missing": no microphone; any other text: an engine failure in those words.
    void error(const QString& text)
    {
        ASSERT_TRUE(world.handler);
        world.handler(text == QLatin1String("mic-missing") ? liveError(LiveFailure::micMissing, UILanguage::en)
                                                           : liveError(LiveFailure::engine, UILanguage::en, text));
    }
    void finished() { event(LiveEvent::Kind::finished); }
};

using Log = std::vector<std::string>;

TEST(DictationController, FollowsTheTimingRules)
{
    struct Step {
        double at;
        enum { press, final, level, error, finished, cancel } what;
        const char* text = "";
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        Log expected;
        int completions;
    };
    const Case cases[] = {
        {"a second press within 0.7 s cancels",
         {{0, Step::press}, {0.5, Step::press}},
         {"show.recording", "engine.start", "engine.stop", "hideNow"},
         0},
        {"press, speak, press: thinking until finished, then paste and success",
         {{0, Step::press}, {1, Step::final, "hello"}, {2, Step::level}, {3, Step::press}, {3.4, Step::final, " world "}, {3.5, Step::finished}},
         {"show.recording", "engine.start", "level.5", "show.thinking", "engine.stop", "paste:hello world", "flash.success"},
         1},
        {"an empty dictation of 1.5 s ends silently",
         {{0, Step::press}, {1.5, Step::press}, {1.6, Step::finished}},
         {"show.recording", "engine.start", "show.thinking", "engine.stop", "hideNow"},
         0},
        {"an empty dictation of 2.5 s flashes failure",
         {{0, Step::press}, {2.5, Step::press}, {2.6, Step::finished}},
         {"show.recording", "engine.start", "show.thinking", "engine.stop", "flash.failure"},
         0},
        {"whitespace finals are dropped",
         {{0, Step::press}, {1, Step::final, " \n\t"}, {3, Step::press}, {3.1, Step::finished}},
         {"show.recording", "engine.start", "show.thinking", "engine.stop", "flash.failure"},
         0},
        {"an engine that fails at once flashes failure and gives its reason, however short the dictation",
         {{0, Step::press}, {0.05, Step::error, "mic-missing"}, {0.06, Step::finished}},
         {"show.recording", "engine.start", "flash.failure", "failure:mic-missing"},
         0},
        {"an error after words were recognized still pastes them",
         {{0, Step::press}, {1, Step::final, "a"}, {2, Step::error, "decoder crashed"}, {2.1, Step::finished}},
         {"show.recording", "engine.start", "paste:a", "flash.success"},
         1},
        {"presses while transcribing are ignored",
         {{0, Step::press}, {1, Step::final, "a"}, {2, Step::press}, {2.1, Step::press}, {5, Step::press}, {6, Step::finished}},
         {"show.recording", "engine.start", "show.thinking", "engine.stop", "paste:a", "flash.success"},
         1},
        {"the engine finishing on its own uses now as the end",
         {{0, Step::press}, {1, Step::final, "x"}, {4, Step::finished}},
         {"show.recording", "engine.start", "paste:x", "flash.success"},
         1},
        {"a start 0.2 s after the last stop waits 0.25 s for the engine",
         {{0, Step::press}, {1, Step::final, "a"}, {2, Step::press}, {2.1, Step::finished}, {2.3, Step::press}, {2.6, Step::cancel}},
         {"show.recording", "engine.start", "show.thinking", "engine.stop", "paste:a", "flash.success", "show.recording", "engine.start", "engine.stop", "hideNow"},
         1},
        {"cancelling within the wait means the engine never starts",
         {{0, Step::press}, {1, Step::final, "a"}, {2, Step::press}, {2.1, Step::finished}, {2.3, Step::press}, {2.4, Step::cancel}, {5, Step::cancel}},
         {"show.recording", "engine.start", "show.thinking", "engine.stop", "paste:a", "flash.success", "show.recording", "engine.stop", "hideNow"},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        for (const Step& step : c.steps) {
            h.at(step.at);
            switch (step.what) {
            case Step::press: h.controller->toggle(); break;
            case Step::final: h.final(QString::fromUtf8(step.text)); break;
            case Step::level: h.event(LiveEvent::Kind::level, {}, 0.5F); break;
            case Step::error: h.error(QString::fromUtf8(step.text)); break;
            case Step::finished: h.finished(); break;
            case Step::cancel: h.controller->cancel(); break;
            }
        }
        EXPECT_EQ(h.world.log, c.expected);
        EXPECT_EQ(static_cast<int>(h.completions.size()), c.completions);
    }
}

TEST(DictationController, ReportsSegmentsTimesAndARoundedDuration)
{
    Harness h;
    h.controller->toggle();
    h.at(0.9);
    h.final(QStringLiteral("hello"));
    h.at(75 * 60 + 3.7);
    h.final(QStringLiteral(" world "));
    h.at(75 * 60 + 4.9);
    h.controller->toggle();
    h.at(75 * 60 + 6);
    h.event(LiveEvent::Kind::level, {}, 1.0F); // not recording any more: no level
    h.finished();
    ASSERT_EQ(h.completions.size(), 1U);
    EXPECT_EQ(h.completions[0].text, QStringLiteral("hello world"));
    EXPECT_EQ(h.completions[0].duration, 75 * 60 + 5); // 4.9 s past the minute, rounded
    ASSERT_EQ(h.completions[0].segments.size(), 2U);
    EXPECT_EQ(h.completions[0].segments[0].time, QStringLiteral("00:00"));
    EXPECT_EQ(h.completions[0].segments[1].time, QStringLiteral("1:15:03"));
    EXPECT_EQ(h.completions[0].segments[1].text, QStringLiteral("world"));
    EXPECT_EQ(h.controller->phase(), LiveDictationController::Phase::idle);
}

TEST(DictationController, JoinsChineseWithoutSeparatorAndDropsLateEvents)
{
    Harness h;
    h.controller->toggle();
    h.at(1);
    auto abandoned = h.world.handler;
    h.controller->cancel();
    // A final of the cancelled run arrives late: it must not reach the next one.
    abandoned(LiveEvent{LiveEvent::Kind::final, QStringLiteral("stale"), std::nullopt, 0});
    abandoned(LiveEvent{LiveEvent::Kind::finished, {}, std::nullopt, 0});
    h.at(2);
    h.controller->toggle();
    h.at(3);
    h.final(QStringLiteral("你好"));
    h.final(QStringLiteral(" 世界"));
    h.at(4);
    h.controller->toggle();
    h.finished();
    ASSERT_EQ(h.completions.size(), 1U);
    EXPECT_EQ(h.completions[0].text, QStringLiteral("你好世界"));
    EXPECT_EQ(h.completions[0].segments.size(), 2U);
}

TEST(DictationController, DoesNothingWithoutAContext)
{
    Harness h;
    h.controller->setContextProvider(nullptr);
    h.controller->toggle();
    EXPECT_TRUE(h.world.log.empty());
    EXPECT_EQ(h.controller->phase(), LiveDictationController::Phase::idle);
}

TEST(IndicatorMath, LevelRisesAtOnceAndDecaysBy086)
{
    float level = 0;
    std::vector<float> seen;
    for (float in : {1.0F, 0.0F, 0.0F, 0.0F}) {
        level = indicator::smoothedLevel(level, in);
        seen.push_back(level);
    }
    EXPECT_FLOAT_EQ(seen[0], 1.0F);
    EXPECT_FLOAT_EQ(seen[1], 0.86F);
    EXPECT_FLOAT_EQ(seen[2], 0.7396F);
    EXPECT_NEAR(seen[3], 0.636, 0.001);
    EXPECT_FLOAT_EQ(indicator::smoothedLevel(0.2F, 1.7F), 1.0F);
    EXPECT_FLOAT_EQ(indicator::smoothedLevel(0.0F, -0.4F), 0.0F);
    EXPECT_FLOAT_EQ(indicator::smoothedLevel(0.5F, std::numeric_limits<float>::quiet_NaN()), 0.43F);
}

TEST(IndicatorMath, DotAndOrbStayWithinBounds)
{
    EXPECT_NEAR(11 * indicator::classicDotScale(1.0F), 17.05, 1e-9);
    EXPECT_DOUBLE_EQ(indicator::classicDotScale(std::numeric_limits<float>::quiet_NaN()), 1.0);
    EXPECT_DOUBLE_EQ(indicator::classicDotScale(-3.0F), 1.0);
    for (double t = 0; t < 8; t += 0.05) {
        const double silent = indicator::orbEnergy(t, 0.0F, false);
        EXPECT_GE(silent, 0.2 - 1e-9);
        EXPECT_LE(silent, 0.38 + 1e-9);
        EXPECT_LE(indicator::orbEnergy(t, 9.0F, true), 1.0);
        const double f = indicator::rippleProgress(t, true);
        EXPECT_GE(f, 0.0);
        EXPECT_LT(f, 1.0);
    }
    // A quarter period in: the wave peaks (1.0 s recording, 0.375 s thinking).
    EXPECT_NEAR(indicator::orbEnergy(1.0, 0.0F, false), 0.38, 1e-9);
    EXPECT_NEAR(indicator::orbEnergy(0.375, 0.0F, true), 0.38, 1e-9);
}

} // namespace
