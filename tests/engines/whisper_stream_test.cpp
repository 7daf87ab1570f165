#include "Nerova/engines/whisper_backend.h"
#include "Nerova/engines/whisper_stream_backend.h"
#include "Nerova/engines/whisper_window_decoder.h"
#include "tests/engines/event_collect.h"
#include "tests/engines/paced_feed.h"
#include "whisper_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <sstream>
#include <thread>

using namespace nerova;
using namespace std::chrono_literals;
using lodra::test::TempDir;
using nerova::test::collect;
using nerova::test::finals;
using nerova::test::PacedFeed;
namespace fs = std::filesystem;

namespace {

std::vector<float> silence(double seconds) { return lodra::test::tone(seconds, 0.0f); }

std::vector<float> concat(std::initializer_list<std::vector<float>> parts)
{
    std::vector<float> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// 1 s quiet, 1.5 s "speech", 1 s quiet, 1.5 s "speech", 1 s quiet: blocks
// 10–24 and 35–49 are speech.
std::vector<float> twoUtterances()
{
    return concat({silence(1.0), lodra::test::tone(1.5), silence(1.0), lodra::test::tone(1.5), silence(1.0)});
}

// The audio arriving live in 100 ms chunks, one per wait of the stream loop
// (see PacedFeed).
PacedFeed paced(const std::vector<float>& samples) { return PacedFeed(lodra::test::chunked(samples)); }

// A stream of `backend` over `feed`, which is also its clock.
EventStream transcribeLive(WhisperStreamBackend& backend, PacedFeed& feed, const TranscriptionOptions& options = {})
{
    backend.setClock(feed);
    return backend.transcribe(feed.stream(), options);
}

// The stream trace lines ("[nv] ...") of captured stderr.
std::vector<std::string> traceLines(const std::string& captured)
{
    std::vector<std::string> lines;
    std::istringstream in(captured);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("[nv] "))
            lines.push_back(line);
    return lines;
}

std::shared_ptr<WhisperModelProvider> countingProvider(std::atomic<int>& loads, const char* variant = "tiny-en")
{
    return std::make_shared<WhisperModelProvider>([&loads, variant] {
        ++loads;
        return WhisperModel::load(lodra::test::whisperFile(variant));
    });
}

} // namespace

TEST(WhisperStreamBackend, CommitsEveryUtteranceAtItsPause)
{
    WhisperStreamBackend backend(lodra::test::whisperFolder(), "en", std::nullopt, lodra::test::testTuning());
    const auto events = finals(collect(backend.transcribe(streamOf(lodra::test::chunked(twoUtterances())), {})));
    ASSERT_EQ(events.size(), 2u);
    struct Expected {
        double start, end;
    } expected[] = {{0.7, 2.8}, {3.2, 5.3}}; // 3 blocks of pre-roll, cut 3 blocks into the pause
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const auto& r = events[static_cast<size_t>(i)].result;
        EXPECT_EQ(r.text, "hello world");
        EXPECT_EQ(r.locale, "en");
        ASSERT_EQ(r.segments.size(), 1u);
        EXPECT_EQ(r.segments[0].id, i);
        EXPECT_EQ(r.segments[0].text, "hello world");
        EXPECT_DOUBLE_EQ(r.segments[0].start, expected[i].start);
        EXPECT_DOUBLE_EQ(r.segments[0].end, expected[i].end);
        EXPECT_FLOAT_EQ(r.segments[0].confidence, 1.0f);
    }
}

TEST(WhisperStreamBackend, PartialsWhileSpeakingAndNoneAfterTheFinal)
{
    WhisperStreamBackend backend(lodra::test::whisperFolder(), "en", std::nullopt, lodra::test::testTuning());
    TranscriptionOptions options;
    options.partialResults = false; // not consulted
    options.locale = "zh-CN";        // neither
    PacedFeed feed = paced(concat({silence(0.5), lodra::test::tone(3.0), silence(1.5)}));
    const auto events = collect(transcribeLive(backend, feed, options));
    ASSERT_FALSE(events.empty());
    EXPECT_TRUE(events.back().isFinal());
    EXPECT_EQ(events.back().result.text, "hello world");
    EXPECT_EQ(finals(events).size(), 1u);
    std::vector<std::string> partials;
    for (const auto& e : events) {
        EXPECT_EQ(e.result.locale, "en");
        if (!e.isFinal())
            partials.push_back(e.result.text);
    }
    ASSERT_FALSE(partials.empty());
    // The first partial is the eager one: a token in, the window still decoding.
    EXPECT_EQ(partials.front(), "hello");
    for (size_t i = 0; i < partials.size(); ++i) {
        EXPECT_THAT(partials[i], testing::AnyOf("hello", "hello world"));
        if (i > 0)
            EXPECT_NE(partials[i], partials[i - 1]);
    }
}

TEST(WhisperStreamBackend, ChineseTextsAreSimplified)
{
    WhisperStreamBackend backend(lodra::test::whisperFolder("tiny-zh"), "zh", std::nullopt, lodra::test::testTuning());
    PacedFeed feed = paced(concat({silence(0.5), lodra::test::tone(2.0), silence(1.5)}));
    const auto events = collect(transcribeLive(backend, feed));
    ASSERT_EQ(finals(events).size(), 1u);
    EXPECT_EQ(finals(events)[0].result.text, "说话这是测试");
    for (const auto& e : events) {
        EXPECT_EQ(e.result.locale, "zh");
        EXPECT_EQ(e.result.text.find("說"), std::string::npos) << e.result.text;
        EXPECT_EQ(e.result.text.find("\xEF\xBF\xBD"), std::string::npos) << e.result.text;
    }
}

TEST(WhisperStreamBackend, TwoStreamsDecodeAtOnceOverOneModel)
{
    std::atomic<int> loads = 0;
    WhisperStreamBackend backend(countingProvider(loads), true, "en", std::nullopt, lodra::test::testTuning());
    PacedFeed feedA = paced(twoUtterances());
    PacedFeed feedB = paced(twoUtterances());
    // Each stream keeps the clock it started with.
    EventStream streamA = transcribeLive(backend, feedA);
    EventStream streamB = transcribeLive(backend, feedB);
    auto a = std::async(std::launch::async, [&] { return finals(collect(std::move(streamA))); });
    auto b = std::async(std::launch::async, [&] { return finals(collect(std::move(streamB))); });
    for (const auto& result : {a.get(), b.get()}) {
        ASSERT_EQ(result.size(), 2u);
        EXPECT_EQ(result[0].result.text, "hello world");
        EXPECT_EQ(result[1].result.segments.at(0).id, 1);
    }
    EXPECT_EQ(loads, 1);
}

TEST(WhisperStreamBackend, WarmUpLoadsOnceAndStreamsReuseTheModel)
{
    std::atomic<int> loads = 0;
    WhisperStreamBackend backend(countingProvider(loads), true, "en", std::nullopt, lodra::test::testTuning());
    backend.startWarmUp(); // returns at once
    auto first = std::async(std::launch::async, [&] { backend.warmUp(); });
    backend.warmUp();
    first.get();
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(finals(collect(backend.transcribe(streamOf(lodra::test::chunked(twoUtterances())), {}))).size(), 2u);
    EXPECT_EQ(loads, 1);
}

// A machine that does not keep up: the audio up to the utterance's pause
// arrives while its first partial decodes. That partial gives way, and the
// final is the next decode: a final never waits behind a partial text.
TEST(WhisperStreamBackend, APartialGivesWayToTheFinalThatFallsDue)
{
    WhisperTuning tuning = lodra::test::testTuning();
    std::vector<bool> started;   // per decode: for a partial text?
    std::vector<bool> completed; // likewise, per decode that ran to its end
    PacedFeed* feedOfStream = nullptr;
    tuning.onWindowDecodeStart = [&](bool partial) {
        if (started.empty()) // the rest of the speech and the pause, at once
            feedOfStream->deliver(35);
        started.push_back(partial);
    };
    tuning.onWindowDecoded = [&](const WhisperTuning::WindowDecode& decode) { completed.push_back(decode.partial); };
    WhisperStreamBackend backend(lodra::test::whisperFolder(), "en", std::nullopt, tuning);
    // Speech from 0.5 s to 2.5 s, then 1.5 s of quiet.
    PacedFeed feed = paced(concat({silence(0.5), lodra::test::tone(2.0), silence(1.5)}));
    feedOfStream = &feed;
    const auto events = finals(collect(transcribeLive(backend, feed)));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].result.text, "hello world");
    EXPECT_DOUBLE_EQ(events[0].result.segments.at(0).end, 2.8);
    EXPECT_EQ(started, (std::vector<bool>{true, false}));
    EXPECT_EQ(completed, std::vector<bool>{false});
}

// Each stream makes its own decoding state and frees it when it ends, so a
// backend kept between sessions (or a file job's, kept for the next job)
// holds only its model.
TEST(WhisperStreamBackend, AStreamDropsItsDecodingStateWhenItEnds)
{
    std::atomic<int> loads = 0;
    WhisperStreamBackend backend(countingProvider(loads), true, "en", std::nullopt, lodra::test::testTuning());
    backend.warmUp();
    EXPECT_EQ(WhisperSession::alive(), 0); // warming up loads the model only
    auto [audio, input] = makeChannel<AudioChunk>();
    EventStream events = backend.transcribe(std::move(input), {});
    for (auto& chunk : lodra::test::chunked(concat({silence(0.5), lodra::test::tone(1.5), silence(1.0)})))
        audio.send(std::move(chunk));
    const auto first = events.next(); // the stream still runs: its audio has not ended
    ASSERT_TRUE(first);
    EXPECT_EQ(WhisperSession::alive(), 1);
    audio.finish();
    while (events.next()) {
    }
    events.reset();
    EXPECT_EQ(WhisperSession::alive(), 0);
    EXPECT_EQ(loads, 1);

    // A file job's engine alike.
    int aliveDuringRun = -1;
    WhisperTuning tuning = lodra::test::testTuning();
    tuning.onFileWindow = [&] { aliveDuringRun = WhisperSession::alive(); };
    WhisperBackend file(lodra::test::whisperFolder(), WhisperSegmentOutput{"en", std::nullopt}, tuning);
    EXPECT_EQ(finals(collect(file.transcribe(streamOf(lodra::test::chunked(twoUtterances())), {}))).size(), 1u);
    EXPECT_EQ(aliveDuringRun, 1);
    EXPECT_EQ(WhisperSession::alive(), 0);
}

TEST(WhisperStreamBackend, ALoadErrorEndsTheStreamAndTheNextStreamLoadsAgain)
{
    TempDir dir;
    const fs::path folder = dir / "base";
    lodra::test::copyPrefix(lodra::test::whisperFile(), folder / "ggml-base.bin", 64000);
    WhisperStreamBackend backend(folder, "en", std::nullopt, lodra::test::testTuning());
    EXPECT_THROW(backend.warmUp(), TranscriptionError);

    auto events = backend.transcribe(streamOf(lodra::test::chunked(twoUtterances())), {});
    try {
        while (auto e = events.next())
            ADD_FAILURE() << "event before the load error: " << e->result.text;
        FAIL() << "the stream ended without the load error";
    } catch (const TranscriptionError& e) {
        EXPECT_EQ(e.reason(), ErrorReason::whisperModelDamaged) << e.what();
    }

    fs::copy_file(lodra::test::whisperFile(), folder / "ggml-base.bin", fs::copy_options::overwrite_existing);
    EXPECT_EQ(finals(collect(backend.transcribe(streamOf(lodra::test::chunked(twoUtterances())), {}))).size(), 2u);
}

TEST(WhisperStreamBackend, DroppingTheStreamWhileTheModelLoadsIsNoFailure)
{
    std::promise<void> release;
    auto released = release.get_future().share();
    auto provider = std::make_shared<WhisperModelProvider>([released] {
        released.wait();
        return WhisperModel::load(lodra::test::whisperFile());
    });
    WhisperStreamBackend backend(provider, true, "en", std::nullopt, lodra::test::testTuning());
    {
        auto events = backend.transcribe(streamOf(lodra::test::chunked(twoUtterances())), {});
        std::this_thread::sleep_for(20ms);
    } // dropped while loading: returns without waiting for the load
    release.set_value();
    // The load went on and is kept for the next stream.
    EXPECT_EQ(finals(collect(backend.transcribe(streamOf(lodra::test::chunked(twoUtterances())), {}))).size(), 2u);
}

TEST(WhisperStreamBackend, TheWatchdogEndsTheStreamWithItsError)
{
    WhisperTuning tuning = lodra::test::testTuning();
    tuning.watchdog = 1ms;
    WhisperStreamBackend backend(lodra::test::whisperFolder(), "en", std::nullopt, tuning);
    auto events = backend.transcribe(streamOf(lodra::test::chunked(twoUtterances())), {});
    try {
        collect(std::move(events));
        FAIL() << "the stream ended without the watchdog's error";
    } catch (const TranscriptionError& e) {
        EXPECT_EQ(e, whisperWatchdogError(1ms));
    }
}

TEST(WhisperStreamBackend, DroppingTheStreamCancelsTheDecodeUnderWay)
{
    WhisperStreamBackend backend(lodra::test::whisperFolder(), "en", std::nullopt, lodra::test::testTuning());
    PacedFeed feed = paced(concat({silence(0.3), lodra::test::tone(20.0)}));
    auto events = transcribeLive(backend, feed);
    auto first = events.next();
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->isFinal());
    events.reset(); // terminates the stream and joins its thread: returns once whisper.cpp has stopped
    SUCCEED();
}

TEST(WhisperStreamBackend, ThePromptIsNeverPartOfTheText)
{
    WhisperStreamBackend backend(lodra::test::whisperFolder(), "en", "hello world", lodra::test::testTuning());
    PacedFeed feed = paced(concat({silence(0.5), lodra::test::tone(2.0), silence(1.5)}));
    const auto events = collect(transcribeLive(backend, feed));
    ASSERT_EQ(finals(events).size(), 1u);
    for (const auto& e : events)
        EXPECT_THAT(e.result.text, testing::AnyOf("hello", "hello world"));
}

TEST(WhisperStreamTrace, IsOnOnlyForExactlyOne)
{
    struct Case {
        const char* value;
        bool on;
    } cases[] = {{"1", true}, {"true", false}, {"01", false}, {"", false}, {nullptr, false}};
    for (const auto& c : cases) {
        if (c.value)
            setenv("NV_STREAM_DEBUG", c.value, 1);
        else
            unsetenv("NV_STREAM_DEBUG");
        EXPECT_EQ(streamDebugEnabled(), c.on) << (c.value ? c.value : "unset");
    }
    unsetenv("NV_STREAM_DEBUG");
}

TEST(WhisperStreamTrace, WritesOneLinePerPassThatIsNotIdle)
{
    PassTrace pass;
    pass.blocks = 57;
    pass.segmentStart = 12;
    pass.speech = 31;
    pass.trailingSilence = 4;
    pass.noiseFloor = 0.0031f;
    EXPECT_EQ(streamTraceLine(pass), "[nv] head=57 wStart=12 speech=31 trail=4 cut=- floor=0.0031");

    setenv("NV_STREAM_DEBUG", "1", 1);
    WhisperStreamBackend backend(lodra::test::whisperFolder(), "en", std::nullopt, lodra::test::testTuning());
    testing::internal::CaptureStderr();
    const auto events = collect(backend.transcribe(streamOf(lodra::test::chunked(twoUtterances())), {}));
    const std::string trace = testing::internal::GetCapturedStderr();
    unsetenv("NV_STREAM_DEBUG");

    const std::vector<std::string> lines = traceLines(trace);
    // The whole input is there at the first pass: two commits, then an idle
    // pass at the end, which writes nothing.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "[nv] head=60 wStart=7 speech=30 trail=10 cut=28 floor=0.0015",
                         "[nv] head=60 wStart=32 speech=15 trail=10 cut=53 floor=0.0015",
                     }));
    EXPECT_EQ(finals(events).size(), 2u);
}

TEST(WhisperStreamTrace, PartialPassesHaveNoCutAndTheFinalFlushCutsAtTheEnd)
{
    setenv("NV_STREAM_DEBUG", "1", 1);
    WhisperStreamBackend backend(lodra::test::whisperFolder(), "en", std::nullopt, lodra::test::testTuning());
    // Speech up to the very end of the input: no pause to cut at.
    PacedFeed feed = paced(concat({silence(0.5), lodra::test::tone(2.0)}));
    testing::internal::CaptureStderr();
    collect(transcribeLive(backend, feed));
    const std::string trace = testing::internal::GetCapturedStderr();
    unsetenv("NV_STREAM_DEBUG");

    const std::vector<std::string> lines = traceLines(trace);
    ASSERT_GE(lines.size(), 2u);
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_THAT(lines[i], testing::MatchesRegex(R"(\[nv\] head=[0-9]+ wStart=2 speech=[0-9]+ trail=0 cut=- floor=0\.0015)"));
    }
    EXPECT_EQ(lines.back(), "[nv] head=25 wStart=2 speech=20 trail=0 cut=25 floor=0.0015");
}
