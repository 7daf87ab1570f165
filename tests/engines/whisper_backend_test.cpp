#include "Nerova/engines/whisper_backend.h"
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
