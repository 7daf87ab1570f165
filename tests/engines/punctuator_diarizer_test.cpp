// TextPunctuator and SpeakerDiarizer over the real library and generated models.
#include "Nerova/engines/model_probe.h"
#include "Nerova/engines/speaker_diarizer.h"
#include "Nerova/engines/text_punctuator.h"
#include "Nerova/engines/text_trim.h"
#include "Nerova/engines/transcription_types.h"
#include "tests/engines/sherpa_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <thread>

namespace fs = std::filesystem;
using namespace nerova;
using nerova::test::append;
using nerova::test::onnxFixture;
using nerova::test::silence;
using nerova::test::tone;

namespace {

const char* embeddingName = "3dspeaker_speech_eres2net_base_sv_zh-cn_3dspeaker_16k.onnx";

std::unique_ptr<SpeakerDiarizer> makeDiarizer()
{
    return std::make_unique<SpeakerDiarizer>(onnxFixture("diar-segmentation") / "model.onnx",
                                             onnxFixture("diar-embedding") / embeddingName, 2, std::nullopt, 0.9f);
}

// A 300 Hz tone whose pitch wobbles by ±20 Hz, five times a second.
std::vector<float> wobble(double seconds)
{
    std::vector<float> out(static_cast<size_t>(seconds * 16000));
    double phase = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        double t = static_cast<double>(i) / 16000.0;
        double hz = 300 + 20 * std::sin(2 * M_PI * 5 * t);
        phase += 2 * M_PI * hz / 16000.0;
        out[i] = 0.3f * static_cast<float>(std::sin(phase));
    }
    return out;
}

} // namespace

TEST(TextPunctuator, PunctuatesByTheModelAndTrimsItsOutput)
{
    TextPunctuator punct(onnxFixture("punct") / "model.onnx", 1);
    EXPECT_EQ(punct.punctuate("你好世界"), "你好，世界。");
    // Latin words are split on spaces and joined back with them; the marks
    // are the model's own.
    EXPECT_EQ(punct.punctuate("hello world"), "hello，world？");
    EXPECT_EQ(punct.punctuate("你好"), "你好。");
    EXPECT_EQ(punct.punctuate(""), "");
    // Several threads share one punctuator; calls run one at a time.
    std::vector<std::thread> threads;
    std::atomic<int> good = 0;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            for (int k = 0; k < 20; ++k)
                good += punct.punctuate("你好世界") == "你好，世界。";
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(good, 80);
}

TEST(TextPunctuator, MissingOrDamagedModelThrowsTheBackendMessage)
{
    lodra::test::TempDir dir;
    fs::copy(onnxFixture("punct") / "model.onnx", dir / "cut.onnx");
    nerova::test::truncateFile(dir / "cut.onnx", 0.5);
    struct Case {
        fs::path model;
        const char* detail;
    };
    for (const Case& c : {Case{dir / "missing.onnx", "missing.onnx: does not exist"},
                          Case{dir / "cut.onnx", "cut.onnx: is truncated or damaged"},
                          Case{onnxFixture("hazards/punct-missing-mark") / "model.onnx", "lacks 、"},
                          Case{onnxFixture("hazards/punct-no-unk-symbol") / "model.onnx", "missing metadata \"unk_symbol\""}}) {
        try {
            TextPunctuator punct(c.model, 1);
            FAIL() << "created from " << c.model;
        } catch (const TranscriptionError& e) {
            EXPECT_EQ(e.kind(), TranscriptionError::Kind::backend);
            EXPECT_EQ(e.reason(), ErrorReason::punctuatorCreationFailed) << e.what();
            EXPECT_NE(e.detail().find(c.detail), std::string::npos) << e.what();
        }
    }
}

TEST(SpeakerDiarizer, TwoVoicesGiveThreeTurnsSortedByStart)
{
    auto diarizer = makeDiarizer();
    std::vector<float> audio = wobble(7.0);
    append(audio, tone(6.0, 2500));
    append(audio, wobble(7.0));

    auto turns = diarizer->diarize(audio);
    ASSERT_EQ(turns.size(), 3u);
    for (size_t i = 1; i < turns.size(); ++i)
        EXPECT_LE(turns[i - 1].start, turns[i].start);
    EXPECT_EQ(turns[0].speaker, turns[2].speaker);
    EXPECT_NE(turns[0].speaker, turns[1].speaker);
    EXPECT_NEAR(turns[0].start, 0.0, 0.3);
    EXPECT_NEAR(turns[1].start, 7.0, 0.5);
    EXPECT_NEAR(turns[2].start, 13.0, 0.5);
    EXPECT_NEAR(turns[2].end, 20.0, 0.5);

    EXPECT_EQ(SpeakerDiarizer::speaker(8, 12, turns), turns[1].speaker);
    EXPECT_EQ(SpeakerDiarizer::speaker(1, 2, turns), turns[0].speaker);
}

TEST(SpeakerDiarizer, NoSamplesOrSilenceGiveNoTurns)
{
    auto diarizer = makeDiarizer();
    EXPECT_TRUE(diarizer->diarize({}).empty());
    EXPECT_TRUE(diarizer->diarize(silence(6.0)).empty());
}

TEST(SpeakerDiarizer, ACallerThatStopsWaitingLeavesTheWorkItemItsOwnSamples)
{
    auto diarizer = makeDiarizer();
    std::stop_source stop;
    stop.request_stop();
    {
        std::vector<float> audio = wobble(12.0);
        // The caller gives up at once and its buffer goes away; the queued
        // work item still runs over its own copy.
        EXPECT_TRUE(diarizer->diarize(audio, stop.get_token()).empty());
    }
    std::vector<float> audio = wobble(6.0);
    append(audio, tone(6.0, 2500));
    EXPECT_EQ(diarizer->diarize(audio).size(), 2u);
}

TEST(SpeakerDiarizer, DamagedModelsThrowTheBackendMessage)
{
    lodra::test::TempDir dir;
    fs::copy(onnxFixture("diar-embedding") / embeddingName, dir / "cut.onnx");
    nerova::test::truncateFile(dir / "cut.onnx", 0.7);
    fs::copy(onnxFixture("diar-segmentation") / "model.onnx", dir / "seg-cut.onnx");
    nerova::test::truncateFile(dir / "seg-cut.onnx", 0.4);
    const fs::path seg = onnxFixture("diar-segmentation") / "model.onnx";
    const fs::path emb = onnxFixture("diar-embedding") / embeddingName;
    struct Case {
        fs::path segmentation, embedding;
        const char* detail;
    };
    for (const Case& c : {
             Case{dir / "none.onnx", emb, "none.onnx: does not exist"},
             Case{seg, dir / "cut.onnx", "cut.onnx: is truncated or damaged"},
             Case{dir / "seg-cut.onnx", emb, "seg-cut.onnx: is truncated or damaged"},
             Case{onnxFixture("hazards/segmentation-no-window-size") / "model.onnx", emb, "window_size"},
             Case{onnxFixture("hazards/segmentation-powerset-3") / "model.onnx", emb, "powerset_max_classes"},
             Case{onnxFixture("hazards/segmentation-five-classes") / "model.onnx", emb, "num_classes must be 7"},
             Case{seg, onnxFixture("hazards/embedding-no-framework") / "model.onnx", "framework"},
         }) {
        try {
            SpeakerDiarizer diarizer(c.segmentation, c.embedding, 1, std::nullopt, 0.9f);
            FAIL() << "created with " << c.detail;
        } catch (const TranscriptionError& e) {
            EXPECT_EQ(e.reason(), ErrorReason::diarizerCreationFailed) << e.what();
            EXPECT_NE(e.detail().find(c.detail), std::string::npos) << e.what();
        }
    }
}

TEST(SpeakerDiarizer, TheTrialsVoicesGiveTwoSpeakersAndTwoVoiceprints)
{
    // What a model's trial runs: long enough for two speakers, and the
    // embedding model alone tells the two voices apart.
    const std::vector<float> voices = probeVoices();
    std::set<int> speakers;
    for (const auto& turn : makeDiarizer()->diarize(voices))
        speakers.insert(turn.speaker);
    EXPECT_EQ(speakers.size(), 2u);
    const std::vector<float> low(voices.begin(), voices.begin() + 5 * 16000);
    const std::vector<float> high(voices.begin() + 6 * 16000, voices.begin() + 10 * 16000);
    const auto prints = SpeakerDiarizer::embeddings(onnxFixture("diar-embedding") / embeddingName, {low, high});
    ASSERT_EQ(prints.size(), 2u);
    EXPECT_EQ(prints[0].size(), 80u);
    EXPECT_NE(prints[0], prints[1]);
}

TEST(SpeakerDiarizer, TheLibrarysErrorsWhileDiarizingAreTyped)
{
    const fs::path failing = onnxFixture("runs-badly/embedding-fails-on-long-speech") / embeddingName;
    SpeakerDiarizer diarizer(onnxFixture("diar-segmentation") / "model.onnx", failing, 1, std::nullopt, 0.9f);
    try {
        (void)diarizer.diarize(probeVoices());
        FAIL() << "an error of the library became no speakers";
    } catch (const TranscriptionError& e) {
        EXPECT_EQ(e.reason(), ErrorReason::diarizerFailed) << e.what();
    }
    // Short speech stays within what it can do.
    EXPECT_FALSE(diarizer.diarize(wobble(1.5)).empty());
}

TEST(SpeakerLookup, OverlapThenMidpointDecides)
{
    using Turn = SpeakerDiarizer::Turn;
    const std::vector<Turn> adjacent = {{0, 2, 0}, {2, 5, 1}};
    const std::vector<Turn> apart = {{0, 2, 0}, {9, 10, 1}};
    struct Case {
        double from, to;
        std::vector<Turn> turns;
        std::optional<int> speaker;
    };
    const std::vector<Case> cases = {
        {1, 3, {}, std::nullopt},
        {1, 3, adjacent, 0},            // overlaps 1 and 1: the earlier turn
        {1, 4, adjacent, 1},            // overlaps 1 and 2
        {6, 8, apart, 1},               // midpoint 7: 5 from the first, 2 from the second
        {3, 3, adjacent, 1},            // empty interval inside the second turn
        {20, 30, {{0, 1, 4}}, 4},       // a single turn answers everything
        {4.5, 6.5, apart, 0},           // midpoint 5.5: 3.5 and 3.5, the earlier turn
        {0.5, 9.5, apart, 0},           // overlaps 1.5 and 0.5
    };
    for (const auto& c : cases)
        EXPECT_EQ(SpeakerDiarizer::speaker(c.from, c.to, c.turns), c.speaker) << c.from << "–" << c.to;
}

TEST(TrimWhitespace, RemovesAsciiAndUnicodeSpacesAtBothEndsOnly)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {" \t\n\r ", ""},
        {"  你好 世界\n", "你好 世界"},
        {"\u3000全角空格\u3000", "全角空格"},
        {"\u00a0nbsp\u2009", "nbsp"},
        {"，标点。", "，标点。"},
        {"a\u3000b", "a\u3000b"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(trimWhitespace(in), out) << in;
}
