#include "Lodra/live/demo_live_engine.h"

#include "event_recorder.h"
#include "manual_timers.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace lodra;
using namespace lodra::test;
using namespace std::chrono_literals;
using Kind = LiveEvent::Kind;

namespace {

struct Demo {
    std::shared_ptr<ManualTimers> timers = std::make_shared<ManualTimers>();
    double r = 0.5;
    DemoLiveEngine engine{timers, [this] { return r; }};
    EventRecorder events{[this] { return timers->now(); }};

    void start(UILanguage language = UILanguage::en, EventRecorder* to = nullptr)
    {
        LiveEngineContext context;
        context.language = language;
        engine.start(context, (to ? to : &events)->handler());
    }
};

float expectedLevel(double phase, double r)
{
    const auto v = static_cast<float>(0.35 + 0.3 * std::sin(phase) + 0.3 * r);
    return std::max(std::min(v, 1.0F), 0.05F);
}

} // namespace

TEST(DemoLiveEngine, PlaysTheWholeScriptOnItsTimetableThenFinishes)
{
    for (const auto language : {UILanguage::en, UILanguage::zh}) {
        SCOPED_TRACE(language == UILanguage::en ? "en" : "zh");
        const auto& script
            = language == UILanguage::en ? DemoLiveEngine::englishScript() : DemoLiveEngine::chineseScript();
        Demo demo;
        demo.start(language);
        demo.timers->advance(899ms);
        EXPECT_TRUE(demo.events.texts().empty());
        demo.timers->advance(32100ms - 899ms);

        const auto texts = demo.events.texts();
        ASSERT_EQ(texts.size(), 25u);
        for (size_t i = 0; i < 12; ++i) {
            SCOPED_TRACE(i);
            const auto& partial = texts[i == 0 ? 0 : 2 * i];
            EXPECT_EQ(partial.event.kind, Kind::partial);
            EXPECT_EQ(partial.event.text, script[i].text);
            EXPECT_EQ(partial.event.speaker, script[i].speaker);
            EXPECT_EQ(partial.at, 900ms + int(i) * 2600ms);
            const auto& final = texts[2 * i + 1];
            EXPECT_EQ(final.event.kind, Kind::final);
            EXPECT_EQ(final.event.text, script[i].text);
            EXPECT_EQ(final.event.speaker, script[i].speaker);
            EXPECT_EQ(final.at, 900ms + int(i + 1) * 2600ms);
        }
        EXPECT_EQ(texts.back().event.kind, Kind::finished);
        EXPECT_EQ(texts.back().at, 32100ms);
        EXPECT_EQ(demo.events.levels().size(), 32100u / 120u);

        // Over: no timer left, nothing more from the clock or from stop().
        const size_t total = demo.events.all.size();
        EXPECT_EQ(demo.timers->running(), 0u);
        demo.timers->advance(20s);
        demo.engine.stop();
        EXPECT_EQ(demo.events.all.size(), total);
    }
    std::vector<int> speakers;
    for (const auto& line : DemoLiveEngine::chineseScript())
        speakers.push_back(line.speaker);
    EXPECT_EQ(speakers, (std::vector<int>{1, 2, 1, 2, 1, 3, 1, 3, 2, 1, 3, 1}));
}

TEST(DemoLiveEngine, TheLevelFollowsItsWaveWithinRangeAndKeepsItsPhaseAcrossSessions)
{
    Demo demo;
    for (double r : {0.0, 1.0, 0.25}) {
        demo.r = r;
        demo.start();
        demo.timers->advance(120ms);
        demo.engine.stop();
    }
    const auto levels = demo.events.levels();
    ASSERT_EQ(levels.size(), 3u);
    EXPECT_FLOAT_EQ(levels[0], expectedLevel(0.7, 0.0));
    EXPECT_FLOAT_EQ(levels[1], expectedLevel(1.4, 1.0));
    EXPECT_FLOAT_EQ(levels[2], expectedLevel(2.1, 0.25));

    Demo wide;
    wide.start();
    for (int i = 0; i < 200; ++i) {
        wide.r = (i % 3) / 2.0; // 0, 0.5, 1
        wide.timers->advance(120ms);
    }
    for (float level : wide.events.levels()) {
        EXPECT_GE(level, 0.05F);
        EXPECT_LE(level, 1.0F);
    }
}

TEST(DemoLiveEngine, StopSendsThePendingLineAsFinalThenFinishedBeforeItReturns)
{
    {
        Demo demo;
        demo.start();
        demo.timers->advance(1000ms);
        demo.engine.stop();
        const auto texts = demo.events.texts();
        ASSERT_EQ(texts.size(), 3u);
        EXPECT_EQ(texts[1].event.kind, Kind::final);
        EXPECT_EQ(texts[1].event.text, DemoLiveEngine::englishScript()[0].text);
        EXPECT_EQ(texts[2].event.kind, Kind::finished);
        EXPECT_EQ(texts[2].at, 1000ms);
        demo.timers->advance(10s);
        EXPECT_EQ(demo.events.texts().size(), 3u);
    }
    {
        Demo demo; // before the first line: finished alone
        demo.start();
        demo.timers->advance(500ms);
        demo.engine.stop();
        const auto texts = demo.events.texts();
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].event.kind, Kind::finished);
    }
}

TEST(DemoLiveEngine, WithoutASessionEveryCallIsSilent)
{
    Demo demo;
    demo.engine.stop();
    demo.engine.pause();
    demo.engine.resume();
    demo.engine.prewarm({});
    demo.timers->advance(5s);
    EXPECT_EQ(demo.timers->running(), 0u);
    EXPECT_TRUE(demo.events.all.empty());
}

TEST(DemoLiveEngine, PauseHoldsTheLineAndSilencesLevelsResumeWaitsAFullInterval)
{
    Demo demo;
    demo.start();
    demo.engine.resume(); // not paused: changes nothing
    demo.timers->advance(500ms);
    demo.engine.pause();
    const size_t before = demo.events.all.size();
    demo.timers->advance(10s);
    EXPECT_EQ(demo.events.all.size(), before) << "nothing at all while paused";

    demo.engine.resume(); // at 10.5 s
    demo.timers->advance(2599ms);
    EXPECT_TRUE(demo.events.texts().empty()) << "no new 0.9 s first line after a resume";
    EXPECT_GT(demo.events.levels().size(), size_t(before));
    demo.timers->advance(1ms);
    ASSERT_EQ(demo.events.texts().size(), 1u);
    EXPECT_EQ(demo.events.texts()[0].event.kind, Kind::partial);
    EXPECT_EQ(demo.events.texts()[0].at, 13100ms);

    // Paused with a line on show: it stays pending and ends with the next line.
    demo.timers->advance(1000ms);
    demo.engine.pause();
    demo.timers->advance(5000ms);
    EXPECT_EQ(demo.events.texts().size(), 1u);
    demo.engine.resume(); // at 19.1 s
    demo.timers->advance(2600ms);
    const auto texts = demo.events.texts();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[1].event.kind, Kind::final);
    EXPECT_EQ(texts[1].event.text, DemoLiveEngine::englishScript()[0].text);
    EXPECT_EQ(texts[2].event.text, DemoLiveEngine::englishScript()[1].text);
    EXPECT_EQ(texts[2].at, 21700ms);
}

TEST(DemoLiveEngine, ANewStartAbandonsTheEarlierSessionWithoutAnotherEvent)
{
    Demo demo;
    EventRecorder first{[&] { return demo.timers->now(); }};
    demo.start(UILanguage::en, &first);
    demo.timers->advance(1000ms);
    ASSERT_EQ(first.texts().size(), 1u);
    const size_t firstTotal = first.all.size();

    demo.start(UILanguage::zh);
    demo.timers->advance(40s);
    EXPECT_EQ(first.all.size(), firstTotal);
    const auto texts = demo.events.texts();
    ASSERT_EQ(texts.size(), 25u);
    EXPECT_EQ(texts.front().event.text, DemoLiveEngine::chineseScript()[0].text);
    EXPECT_EQ(texts.front().at, 1900ms);
    EXPECT_EQ(texts.back().event.kind, Kind::finished);
}

TEST(DemoLiveEngine, AHandlerThatStopsTheSessionGetsNoEventAfterFinished)
{
    Demo demo;
    std::vector<Kind> kinds;
    LiveEngineContext context;
    context.language = UILanguage::en;
    demo.engine.start(context, [&](const LiveEvent& e) {
        kinds.push_back(e.kind);
        if (e.kind == Kind::final)
            demo.engine.stop(); // the store finishing a session from its handler
    });
    demo.timers->advance(5s);
    ASSERT_FALSE(kinds.empty());
    EXPECT_EQ(kinds.back(), Kind::finished);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), Kind::finished), 1);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), Kind::partial), 1) << "no partial after the stop";
}
