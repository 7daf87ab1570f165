#include "Nerova/engines/apple_speech_backend.h"

#include "audio_test_util.h"
#include "support/spoken_sentences.h"

#include <gtest/gtest.h>

#include <pocketsphinx.h>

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
    config.jsgfGrammar = commandGrammar();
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

std::vector<AudioChunk> chunked(const std::vector<float>& samples, size_t size)
{
    std::vector<AudioChunk> chunks;
    for (size_t at = 0; at < samples.size(); at += size)
        chunks.push_back({{samples.begin() + std::ptrdiff_t(at),
                           samples.begin() + std::ptrdiff_t(std::min(samples.size(), at + size))},
                          16000});
    return chunks;
}

// PocketSphinx's own timed output for the same audio, as its continuous
// recognizer prints it for a file (2048 samples read at a time, an
// utterance ended wherever its voice detector hears speech stop, each word's
// first frame over the frame rate): the start of each utterance's first word.
std::vector<double> pocketSphinxFirstWords(const std::vector<float>& samples)
{
    const auto model = AppleSpeechBackend::defaultModelDir();
    cmd_ln_t* args = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", (model / "en-us").c_str(), "-dict",
                                 (model / "cmudict-en-us.dict").c_str(), "-logfn", "/dev/null", nullptr);
    ps_decoder_t* ps = ps_init(args);
    cmd_ln_free_r(args);
    EXPECT_NE(ps, nullptr);
    if (ps == nullptr)
        return {};
    ps_set_jsgf_string(ps, "commands", commandGrammar());
    ps_set_search(ps, "commands");
    const double frameRate = cmd_ln_int32_r(ps_get_config(ps), "-frate");
    std::vector<int16> pcm(samples.size());
    std::transform(samples.begin(), samples.end(), pcm.begin(), [](float v) {
        return static_cast<int16>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f));
    });
    std::vector<double> firsts;
    auto firstWord = [&] {
        for (ps_seg_t* seg = ps_seg_iter(ps); seg != nullptr; seg = ps_seg_next(seg)) {
            const char* word = ps_seg_word(seg);
            if (word[0] == '<' || word[0] == '[' || word[0] == '+')
                continue;
            int first = 0, last = 0;
            ps_seg_frames(seg, &first, &last);
            firsts.push_back(first / frameRate);
            break;
        }
    };
    ps_start_stream(ps);
    ps_start_utt(ps);
    bool started = false;
    for (size_t at = 0; at < pcm.size(); at += 2048) {
        ps_process_raw(ps, pcm.data() + at, std::min<size_t>(2048, pcm.size() - at), FALSE, FALSE);
        const bool inSpeech = ps_get_in_speech(ps);
        started |= inSpeech;
        if (started && !inSpeech) {
            ps_end_utt(ps);
            firstWord();
            ps_start_utt(ps);
            started = false;
        }
    }
    ps_end_utt(ps);
    firstWord();
    ps_free(ps);
    return firsts;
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

// Sentences with pauses between them, handed over as the microphone does
// (40 ms), as a file job does (1 s) and in chunks of an odd size, one stream
// after another on one backend (its decoder reused): the same utterances
// every time, one per sentence, each word timed where PocketSphinx's own
// continuous recognizer times it, counted from the stream's first sample.
TEST(AppleSpeechBackend, SentencesAreCutAndTimedAlikeWhateverTheChunkSize)
{
    const auto sentences = spokenSentences();
    ASSERT_EQ(sentences.size(), 4u);
    const std::vector<float> samples = loadSamples("sentences.wav");
    const std::vector<double> reference = pocketSphinxFirstWords(samples);
    ASSERT_EQ(reference.size(), sentences.size()) << "PocketSphinx itself hears one utterance per sentence";

    AppleSpeechBackend backend(grammarConfig());
    std::vector<TranscriptionEvent> firstRun;
    for (size_t chunk : {size_t(640), size_t(16000), size_t(1000)}) {
        SCOPED_TRACE("chunks of " + std::to_string(chunk) + " samples");
        std::vector<TranscriptionEvent> finals;
        for (auto& e : run(backend, chunked(samples, chunk)))
            if (e.isFinal())
                finals.push_back(std::move(e));
        ASSERT_EQ(finals.size(), sentences.size());
        for (size_t i = 0; i < finals.size(); ++i) {
            SCOPED_TRACE(sentences[i].text);
            const auto& result = finals[i].result;
            EXPECT_EQ(result.text, sentences[i].text);
            ASSERT_EQ(result.segments.size(), words(sentences[i].text).size());
            const double start = result.segments.front().start;
            EXPECT_NEAR(start, reference[i], 0.1) << "PocketSphinx's own time of the first word";
            EXPECT_NEAR(start, sentences[i].start, 0.1) << "where the sentence begins in the audio";
            EXPECT_LE(result.segments.back().end, sentences[i].end + 0.6);
        }
        if (firstRun.empty())
            firstRun = finals;
        else
            EXPECT_EQ(finals, firstRun) << "the same words at the same times";
    }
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
