#include "Nerova/engines/whisper_backend.h"
#include "Nerova/engines/whisper_stretches.h"
#include "whisper_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace nerova;
using namespace std::chrono_literals;
using lodra::test::TempDir;
namespace fs = std::filesystem;

namespace {

std::vector<TranscriptionEvent> run(WhisperBackend& backend, const std::vector<float>& samples,
                                    const std::string& locale = "en-US")
{
    TranscriptionOptions options;
    options.locale = locale;
    auto events = backend.transcribe(streamOf(lodra::test::chunked(samples)), options);
    std::vector<TranscriptionEvent> out;
    while (auto event = events.next())
        out.push_back(*event);
    return out;
}

} // namespace

TEST(WhisperBackend, TranscribesTheWholeRecordingIntoOneFinal)
{
    WhisperBackend backend(std::nullopt, lodra::test::whisperFolder(), std::nullopt, lodra::test::testTuning());
    const auto events = run(backend, lodra::test::tone(3.0));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].isFinal());
    EXPECT_EQ(events[0].result.text, "hello world");
    EXPECT_TRUE(events[0].result.segments.empty());
    EXPECT_EQ(events[0].result.locale, "en");
}

TEST(WhisperBackend, AudioTooShortToDecodeGivesOneEmptyFinal)
{
    WhisperBackend backend(std::nullopt, lodra::test::whisperFolder(), std::nullopt, lodra::test::testTuning());
    const auto events = run(backend, lodra::test::tone(0.05)); // whisper.cpp skips input under 100 ms
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].isFinal());
    EXPECT_EQ(events[0].result.text, "");
}

TEST(WhisperBackend, JoinsTheTextsOfEveryWindowOfALongRecording)
{
    WhisperBackend backend(std::nullopt, lodra::test::whisperFolder(), std::nullopt, lodra::test::testTuning());
    const auto events = run(backend, lodra::test::tone(45.0));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].result.text, "hello world hello world");
}

TEST(WhisperBackend, TheLocaleGivesTheLanguage)
{
    struct Case {
        const char* locale;
        std::optional<std::string> language;
    } cases[] = {{"en_US", "en"}, {"zh-Hans-CN", "zh"}, {"tlh-x", "tlh"}, {"", std::nullopt}, {"und", std::nullopt}};
    WhisperBackend backend(std::nullopt, lodra::test::whisperFolder(), std::nullopt, lodra::test::testTuning());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(localeLanguageCode(c.locale), c.language);
        const auto events = run(backend, lodra::test::tone(1.0), c.locale);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].result.locale, c.language);
        EXPECT_EQ(events[0].result.text, "hello world"); // English-only model: decoded as "en"
    }
}

TEST(WhisperBackend, AudioWithoutSamplesSendsNothingAndLoadsNothing)
{
    std::atomic<int> loads = 0;
    WhisperBackend backend(std::make_shared<WhisperModelProvider>([&] {
        ++loads;
        return WhisperModel::load(lodra::test::whisperFile());
    }), lodra::test::testTuning());
    EXPECT_TRUE(run(backend, {}).empty());
    EXPECT_EQ(loads, 0);
}

TEST(WhisperBackend, LoadErrorsFailTheStreamAndTheNextCallLoadsAgain)
{
    TempDir dir;
    const fs::path folder = dir / "small";
    lodra::test::copyPrefix(lodra::test::whisperFile(), folder / "ggml-small.bin", 100000);
    WhisperBackend backend(std::nullopt, folder, std::nullopt, lodra::test::testTuning());
    try {
        run(backend, lodra::test::tone(1.0));
        FAIL() << "a truncated model transcribed";
    } catch (const TranscriptionError& e) {
        EXPECT_EQ(e.reason(), ErrorReason::whisperModelDamaged) << e.what();
    }

    fs::copy_file(lodra::test::whisperFile(), folder / "ggml-small.bin", fs::copy_options::overwrite_existing);
    const auto events = run(backend, lodra::test::tone(1.0));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].result.text, "hello world");

    WhisperBackend named("large-v3", std::nullopt);
    EXPECT_THROW(run(named, lodra::test::tone(1.0)), TranscriptionError);
}

TEST(WhisperBackend, DroppingTheStreamStopsTheRunQuietly)
{
    WhisperBackend backend(std::nullopt, lodra::test::whisperFolder(), std::nullopt, lodra::test::testTuning());
    for (auto wait : {0ms, 20ms, 150ms}) { // while reading, loading or decoding
        auto events = backend.transcribe(streamOf(lodra::test::chunked(lodra::test::tone(45.0))), {});
        std::this_thread::sleep_for(wait);
        events.reset(); // joins the run's thread
    }
    // The backend is still usable afterwards.
    const auto events = run(backend, lodra::test::tone(1.0));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].result.text, "hello world");
}

// File jobs' use of the backend: one final per segment, with its times.
namespace {

std::vector<TranscriptionEvent> runSegments(WhisperBackend& backend, const std::vector<float>& samples)
{
    auto events = backend.transcribe(streamOf(lodra::test::chunked(samples, 16000)), {});
    std::vector<TranscriptionEvent> out;
    while (auto event = events.next())
        out.push_back(*event);
    return out;
}

struct Final {
    std::string text;
    double start, end;
    bool operator==(const Final& o) const
    {
        return text == o.text && std::abs(start - o.start) < 1e-6 && std::abs(end - o.end) < 1e-6;
    }
    friend void PrintTo(const Final& f, std::ostream* out) { *out << f.text << " " << f.start << "-" << f.end; }
};

std::vector<Final> finals(const std::vector<TranscriptionEvent>& events)
{
    std::vector<Final> out;
    for (const auto& event : events) {
        EXPECT_TRUE(event.isFinal());
        EXPECT_EQ(event.result.segments.size(), 1u);
        EXPECT_EQ(event.result.segments.at(0).id, static_cast<int>(out.size()));
        EXPECT_EQ(event.result.segments.at(0).text, event.result.text);
        out.push_back({event.result.text, event.result.segments.at(0).start, event.result.segments.at(0).end});
    }
    return out;
}

} // namespace

TEST(WhisperBackendSegments, EveryWindowsSegmentsAreFinalsWithTheirTimes)
{
    struct Case {
        const char* variant;
        const char* language;
        double seconds;
        std::vector<Final> expected;
    };
    // The generated models say their text once per 30-second window, its
    // segment reaching to the window's end (at most the end of the audio).
    const std::vector<Case> cases = {
        {"tiny-en", "en", 45.0, {{"hello world", 0, 30}, {"hello world", 30, 45}}},
        {"tiny-en", "en", 3.0, {{"hello world", 0, 3}}},
        {"tiny-zh", "zh", 3.0, {{"说话这是测试", 0, 3}}}, // simplified
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.variant) + " " + std::to_string(c.seconds));
        WhisperBackend backend(lodra::test::whisperFolder(c.variant), WhisperSegmentOutput{c.language, std::nullopt},
                               lodra::test::testTuning());
        const auto events = runSegments(backend, lodra::test::tone(c.seconds));
        EXPECT_EQ(finals(events), c.expected);
        for (const auto& event : events)
            EXPECT_EQ(event.result.locale, c.language);
    }
}

TEST(WhisperBackendSegments, AudioWithoutSamplesLoadsNothing)
{
    TempDir dir;
    WhisperBackend backend(dir / "no-model", WhisperSegmentOutput{"en", std::nullopt}, lodra::test::testTuning());
    EXPECT_TRUE(runSegments(backend, {}).empty());
    EXPECT_THROW(runSegments(backend, lodra::test::tone(1.0)), TranscriptionError);
}

TEST(WhisperBackendSegments, AWindowPastTheWatchdogFailsTheStream)
{
    nerova::WhisperTuning tuning = lodra::test::testTuning();
    tuning.watchdog = 0ms;
    WhisperBackend backend(lodra::test::whisperFolder(), WhisperSegmentOutput{"en", std::nullopt}, tuning);
    try {
        runSegments(backend, lodra::test::tone(3.0));
        FAIL() << "the watchdog let the window run";
    } catch (const TranscriptionError& e) {
        EXPECT_EQ(e.reason(), ErrorReason::decodeWatchdog) << e.what();
    }
}

TEST(WhisperStretches, AStretchEndsAtTheQuietestBlockOfItsLastThirtySeconds)
{
    constexpr std::size_t s = 16000;
    struct Case {
        const char* name;
        std::vector<float> samples;
        std::size_t limit;
        std::size_t cut;
    };
    std::vector<float> gap(50 * s, 0.1f);
    std::fill(gap.begin() + 20 * s, gap.begin() + 20 * s + 1600, 0.0f); // 100 ms of silence at 20 s
    std::vector<float> early = gap;
    std::fill(early.begin() + 2 * s, early.begin() + 2 * s + 1600, 0.0f); // out of reach of a 40 s limit
    const std::vector<Case> cases = {
        {"silence in reach", gap, 40 * s, 20 * s + 800},
        {"nothing quieter: the last block", std::vector<float>(50 * s, 0.1f), 40 * s, 40 * s - 800},
        {"only the last 30 s count", early, 40 * s, 20 * s + 800},
        {"short audio: the limit", std::vector<float>(20 * s, 0.1f), 40 * s, 20 * s},
        {"no more than 30 s before the limit", gap, 25 * s, 25 * s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(quietCut(c.samples, c.limit), c.cut);
    }
}

TEST(WhisperStretches, ALongRecordingIsDecodedStretchByStretch)
{
    // Tone with a second of silence at 20 s, in stretches of at most 35 s.
    // A recording that ends within 30 s past the limit is one stretch (a
    // cut in that silence would leave a short rest behind it); a longer one
    // is cut there and the second stretch starts at the cut.
    const double cut = 20.95; // the middle of the last silent 100 ms
    struct Case {
        double seconds;
        std::vector<Final> expected;
    };
    const Case cases[] = {
        {35, {{"hello world", 0, 30}, {"hello world", 30, 35}}},
        {64, {{"hello world", 0, 30}, {"hello world", 30, 60}, {"hello world", 60, 64}}},
        {66, {{"hello world", 0, cut}, {"hello world", cut, cut + 30}, {"hello world", cut + 30, 66}}},
    };
    auto session = std::make_unique<WhisperSession>(WhisperModel::load(lodra::test::whisperFile()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        auto audio = lodra::test::tone(c.seconds);
        std::fill(audio.begin() + 20 * 16000, audio.begin() + 21 * 16000, 0.0f);
        WhisperStretchSettings settings;
        settings.language = "en";
        settings.threads = 1;
        settings.stretchSamples = 35 * 16000;
        int windows = 0;
        settings.onWindow = [&] { ++windows; };
        auto [tx, rx] = makeChannel<TranscriptionEvent>();
        std::vector<float> first(audio.begin(), audio.begin() + 16000);
        AudioStream rest = streamOf(lodra::test::chunked({audio.begin() + 16000, audio.end()}, 16000));
        transcribeInStretches(rest, std::move(first), *session, settings, tx, {});
        tx.finish();
        std::vector<TranscriptionEvent> events;
        while (auto event = rx.next())
            events.push_back(*event);
        EXPECT_EQ(finals(events), c.expected);
        EXPECT_EQ(windows, static_cast<int>(c.expected.size()));
    }
}
