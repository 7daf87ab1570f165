#include "Nerova/engines/apple_speech_backend.h"

#include "audio_test_util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

using namespace nerova;
using namespace lodra::test;

namespace {

// PocketSphinx's general model hears espeak-ng poorly; a grammar of a few
// whole sentences makes the recognizer's answer exact.
AppleSpeechBackend::Config grammarConfig()
{
    AppleSpeechBackend::Config config;
    config.jsgfGrammar = "#JSGF V1.0;\ngrammar commands;\n"
                         "public <command> = turn on the kitchen light please | open the garage door"
                         " | what time is it now | play some music in the living room;\n";
    return config;
}

std::vector<AudioChunk> speechChunks()
{
    auto stream = AudioFileSource::load(audioFixture("speech.wav"), 320);
    return drain(stream);
}

std::vector<TranscriptionEvent> run(AppleSpeechBackend& backend, std::vector<AudioChunk> chunks,
                                    TranscriptionOptions options = {})
{
    auto events = backend.transcribe(streamOf(std::move(chunks)), options);
    std::vector<TranscriptionEvent> out;
    while (auto e = events.next())
        out.push_back(std::move(*e));
    return out;
}

std::vector<std::string> words(const std::string& text)
{
    std::istringstream in(text);
    return {std::istream_iterator<std::string>(in), {}};
}

} // namespace

TEST(AppleSpeechBackend, RecognizesASpokenSentenceWithPartialsAndTimedWords)
{
    const std::string sentence = readText(audioFixture("speech.txt"));
    auto chunks = speechChunks();
    const double duration = double(joined(chunks).size()) / 16000.0;
    AppleSpeechBackend backend(grammarConfig());
    const auto events = run(backend, std::move(chunks));

    ASSERT_FALSE(events.empty());
    const auto& last = events.back();
    ASSERT_TRUE(last.isFinal());
    EXPECT_EQ(last.result.text, sentence);
    EXPECT_EQ(last.result.locale, "en-US");
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](auto& e) { return e.isFinal(); }), 1);
    EXPECT_GE(std::count_if(events.begin(), events.end(), [](auto& e) { return !e.isFinal(); }), 2)
        << "the running hypothesis arrives before the final";

    const auto& segments = last.result.segments;
    ASSERT_EQ(segments.size(), words(sentence).size());
    double previousEnd = 0;
    for (size_t i = 0; i < segments.size(); ++i) {
        SCOPED_TRACE(segments[i].text);
        EXPECT_EQ(segments[i].id, int(i));
        EXPECT_EQ(segments[i].text, words(sentence)[i]);
        EXPECT_GE(segments[i].start, previousEnd - 1e-9);
        EXPECT_GT(segments[i].end, segments[i].start);
        EXPECT_LE(segments[i].end, duration + 1e-9);
        EXPECT_GT(segments[i].confidence, 0.0f);
        previousEnd = segments[i].end;
    }
    EXPECT_LT(segments.front().start, 0.4) << "espeak-ng starts speaking at once";
    EXPECT_GT(segments.back().end, duration - 0.6);
}

TEST(AppleSpeechBackend, LongSilenceBeforeSpeechNeitherEndsTheStreamNorSpoilsTheWords)
{
    const std::string sentence = readText(audioFixture("speech.txt"));
    auto silence = [] {
        auto stream = AudioFileSource::load(audioFixture("silence.wav"), 320);
        return drain(stream);
    }();
    std::vector<AudioChunk> chunks;
    for (int i = 0; i < 6; ++i) // 12 s: many voice-detector rounds without a word
        chunks.insert(chunks.end(), silence.begin(), silence.end());
    const auto speech = speechChunks();
    chunks.insert(chunks.end(), speech.begin(), speech.end());
    chunks.insert(chunks.end(), silence.begin(), silence.end());
    chunks.insert(chunks.end(), speech.begin(), speech.end());

    AppleSpeechBackend backend(grammarConfig());
    std::vector<TranscriptionEvent> finals;
    for (auto& e : run(backend, std::move(chunks)))
        if (e.isFinal())
            finals.push_back(e);
    ASSERT_EQ(finals.size(), 2u);
    for (const auto& f : finals)
        EXPECT_EQ(f.result.text, sentence);
    ASSERT_FALSE(finals[1].result.segments.empty());
    const double secondStart = 12.0 + double(joined(speech).size()) / 16000.0 + 2.0;
    EXPECT_NEAR(finals[1].result.segments.front().start, secondStart, 0.4) << "times count from the stream's start";
}

TEST(AppleSpeechBackend, NoPartialsWhenNotAskedFor)
{
    AppleSpeechBackend backend(grammarConfig());
    TranscriptionOptions options;
    options.partialResults = false;
    const auto events = run(backend, speechChunks(), options);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].isFinal());
}

TEST(AppleSpeechBackend, LocalesWithoutAModelAndAMissingModelAreUnavailable)
{
    struct Case {
        const char* locale;
        std::filesystem::path modelDir;
    };
    for (const Case& c : {Case{"zh-CN", AppleSpeechBackend::defaultModelDir()},
                          Case{"fr-FR", AppleSpeechBackend::defaultModelDir()},
                          Case{"en-US", "/nonexistent/pocketsphinx/model"}}) {
        SCOPED_TRACE(c.locale);
        AppleSpeechBackend::Config config;
        config.modelDir = c.modelDir;
        AppleSpeechBackend backend(config);
        TranscriptionOptions options;
        options.locale = c.locale;
        try {
            run(backend, speechChunks(), options);
            FAIL() << "expected unavailable";
        } catch (const TranscriptionError& e) {
            EXPECT_EQ(e.kind(), TranscriptionError::Kind::unavailable);
        }
    }
}

TEST(AppleSpeechBackend, AnAbandonedLiveStreamStopsPromptly)
{
    AppleSpeechBackend backend(grammarConfig());
    // An endless microphone-like feed of quiet noise.
    auto audio = spawnStream<AudioChunk>([](const Sender<AudioChunk>& out) {
        unsigned seed = 1;
        while (!out.isCancelled()) {
            AudioChunk chunk;
            chunk.samples.resize(320);
            for (auto& s : chunk.samples)
                s = float(int((seed = seed * 1103515245u + 12345u) >> 16) % 200 - 100) / 32768.0f;
            if (!out.send(std::move(chunk), 8))
                return;
        }
    });
    auto events = backend.transcribe(std::move(audio), {});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto began = std::chrono::steady_clock::now();
    events.reset();
    // A stream that missed the cancellation would run forever: the bound
    // only has to tell that apart from a busy machine's scheduling.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
}

TEST(AppleSpeechBackend, TheApplicationsGeneralModelHearsWordsAndTheSameFileGivesTheSameTextEveryTime)
{
    // The general model's words for synthetic speech are unreliable; what
    // matters is that the product's configuration loads and decodes, and that
    // a reused decoder carries nothing of the last stream (noise and level
    // estimates) into the next one.
    AppleSpeechBackend backend;
    std::vector<std::string> texts;
    for (int run_ = 0; run_ < 3; ++run_) {
        const auto events = run(backend, speechChunks());
        ASSERT_FALSE(events.empty());
        ASSERT_TRUE(events.back().isFinal());
        std::string text;
        for (const auto& e : events) {
            if (!e.isFinal())
                continue;
            EXPECT_EQ(e.result.segments.size(), words(e.result.text).size());
            text += e.result.text + "|";
        }
        EXPECT_NE(text, "|");
        texts.push_back(text);
    }
    EXPECT_EQ(texts[1], texts[0]);
    EXPECT_EQ(texts[2], texts[0]);
}
