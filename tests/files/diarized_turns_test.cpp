// The speaker-separated route: cutting each turn's samples, joining its
// finals, and when the route gives up (sample limit, unreadable file).
#include "file_test_support.h"

#include <gtest/gtest.h>

using namespace lodra;
using namespace lodra::test;
using Turn = nerova::SpeakerDiarizer::Turn;

namespace {

struct TurnRun {
    Segments segments;
    std::vector<std::size_t> sampleCounts;
    std::vector<double> progress;
};

// The first turn's finals are `first`, then a partial.
TurnRun runTurns(double duration, std::stop_token stop = {}, std::pair<std::string, std::string> first = {"good", "morning"})
{
    const std::vector<float> samples(160000, 0.1F); // 10 s
    const std::vector<Turn> turns{
        {0.1, 2.0, 1}, // padding clipped at the first sample
        {4.0, 5.0, 2}, // its engine fails: no segment
        {6.0, 9.95, 1}, // padding clipped at the last sample
        {12.0, 13.0, 2}, // wholly past the end: skipped
    };
    auto engine = std::make_shared<ScriptedEngine>(std::vector<ScriptedEngine::Script>{
        {{finalEvent(first.first), partialEvent("ignored"), finalEvent(first.second)}, {}},
        {{finalEvent("lost")}, "turn failed"},
        {{partialEvent("a"), finalEvent(""), finalEvent("again")}, {}},
    });
    TurnRun run;
    run.segments = transcribeDiarizedTurns(
        samples, turns, [&] { return engine; }, {}, duration, stop,
        [&](double percent) { run.progress.push_back(percent); });
    run.sampleCounts = engine->sampleCounts();
    return run;
}

TEST(DiarizedTurns, EachTurnIsCutWithPaddingAndItsFinalsJoinedIntoOneSegment)
{
    const TurnRun en = runTurns(20.0);
    EXPECT_EQ(en.sampleCounts, (std::vector<std::size_t>{34400, 20800, 66400}));
    const Segments expected{{QStringLiteral("00:00"), 1, QStringLiteral("good morning")},
                            {QStringLiteral("00:06"), 1, QStringLiteral("again")}};
    EXPECT_EQ(en.segments, expected);
    ASSERT_EQ(en.progress.size(), 2u);
    EXPECT_DOUBLE_EQ(en.progress[0], 10.0);
    EXPECT_DOUBLE_EQ(en.progress[1], 49.75);

    // Chinese finals run together, whatever the interface language.
    const TurnRun zh = runTurns(0.0, {}, {"你好", "世界"});
    ASSERT_EQ(zh.segments.size(), 2);
    EXPECT_EQ(zh.segments[0].text, QStringLiteral("你好世界"));
    EXPECT_TRUE(zh.progress.empty()); // no duration, no progress

    std::stop_source stopped;
    stopped.request_stop();
    const TurnRun cancelled = runTurns(20.0, stopped.get_token());
    EXPECT_TRUE(cancelled.segments.isEmpty());
    EXPECT_TRUE(cancelled.sampleCounts.empty());
}

TEST(DiarizedTurns, TurnRangesStayInsideTheSamples)
{
    struct Case {
        Turn turn;
        std::optional<std::pair<std::size_t, std::size_t>> range;
    };
    for (const Case& c : {Case{{0.1, 1.0, 1}, std::pair<std::size_t, std::size_t>{0, 18400}},
                          Case{{1.0, 1.9, 1}, std::pair<std::size_t, std::size_t>{13600, 32000}},
                          Case{{1.95, 5.0, 1}, std::pair<std::size_t, std::size_t>{28800, 32000}},
                          Case{{2.2, 3.0, 1}, std::nullopt}}) {
        EXPECT_EQ(turnSampleRange(c.turn, 32000), c.range) << c.turn.start;
    }
}

class DiarizeFileTest : public ::testing::Test {
protected:
    TempDir dir;
    FileJobLog log;
    std::shared_ptr<nerova::SpeakerDiarizer> diarizer = DiarizerFactory().diarizer(fixtureDiarizerModels());
    fs::path file = dir / "two-voices.wav";
    void SetUp() override
    {
        ASSERT_TRUE(diarizer);
        writeWav(file, twoVoices());
    }
};

TEST_F(DiarizeFileTest, AFileAtTheSampleLimitIsDiarizedOneSampleMoreIsNot)
{
    const auto diarized = diarizeFile(file, 20.0, diarizer.get(), {}, 320000);
    ASSERT_TRUE(diarized);
    EXPECT_EQ(diarized->samples->size(), 320000u);
    std::vector<int> speakers;
    for (const auto& turn : diarized->turns)
        speakers.push_back(turn.speaker);
    EXPECT_EQ(speakers, (std::vector{1, 2, 1}));

    // Found while reading, when the container says nothing of its length.
    EXPECT_FALSE(diarizeFile(file, 0.0, diarizer.get(), {}, 319999));
    EXPECT_TRUE(log.has("[filejob] diarize-first skipped: longer than 3 hours"));
}

TEST_F(DiarizeFileTest, ADeclaredLengthPastTheLimitSkipsTheRouteBeforeAnythingIsDecoded)
{
    // A file that is not there would complain once read: it never is.
    EXPECT_FALSE(diarizeFile(dir / "gone.wav", 10800.1, diarizer.get(), {}));
    EXPECT_EQ(log.lines(), std::vector<std::string>{"[filejob] diarize-first skipped: longer than 3 hours"});
    EXPECT_FALSE(diarizeFile(dir / "gone.wav", 0.0, diarizer.get(), {}));
    EXPECT_EQ(log.lines().size(), 2u);
    EXPECT_TRUE(log.lines()[1].starts_with("[filejob] diarize-first: cannot read the file"));

    // One voice, or no diarizer: nothing to separate.
    const fs::path one = dir / "one-voice.wav";
    writeWav(one, wobble(8.0));
    EXPECT_FALSE(diarizeFile(one, 8.0, diarizer.get(), {}));
    EXPECT_FALSE(diarizeFile(file, 20.0, nullptr, {}));
}

TEST(DiarizerFactory, KeepsTheFirstDiarizerItBuildsAndRetriesAfterAFailure)
{
    int builds = 0;
    DiarizerFactory factory([&](const DiarizerModelFiles& files) {
        ++builds;
        return std::make_shared<nerova::SpeakerDiarizer>(files.segmentation, files.embedding, 1, std::nullopt, 0.9F);
    });
    EXPECT_FALSE(factory.diarizer(std::nullopt)); // models not installed
    TempDir dir;
    EXPECT_FALSE(factory.diarizer(DiarizerModelFiles{dir / "a.onnx", dir / "b.onnx"})); // damaged: not kept
    const auto built = factory.diarizer(fixtureDiarizerModels());
    ASSERT_TRUE(built);
    EXPECT_EQ(factory.diarizer(std::nullopt), built);
    EXPECT_EQ(builds, 2);
}

} // namespace
