// SherpaOnnxStreamBackend end to end: real library, generated models, audio
// made of tones and silence.
#include "Nerova/engines/sherpa_stream_backend.h"
#include "Nerova/core/cancellable_sleep.h"
#include "tests/engines/event_collect.h"
#include "tests/engines/paced_feed.h"
#include "tests/engines/sherpa_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using namespace nerova;
using namespace std::chrono_literals;
using lodra::test::TempDir;
using nerova::test::append;
using nerova::test::copyTree;
using nerova::test::collect;
using nerova::test::finals;
using nerova::test::onnxFixture;
using nerova::test::PacedFeed;
using nerova::test::silence;
using nerova::test::tone;

namespace {

// Two utterances: 0.5–2.0 s and 3.0–4.5 s, then 1 s of silence.
std::vector<float> twoUtterances()
{
    std::vector<float> audio = silence(0.5);
    append(audio, tone(1.5, 300));
    append(audio, silence(1.0));
    append(audio, tone(1.5, 300));
    append(audio, silence(1.0));
    return audio;
}

std::vector<AudioChunk> chunked(const std::vector<float>& samples, size_t size = 1600)
{
    std::vector<AudioChunk> chunks;
    for (size_t at = 0; at < samples.size(); at += size)
        chunks.push_back({std::vector<float>(samples.begin() + at,
                                             samples.begin() + std::min(samples.size(), at + size)),
                          16000.0});
    return chunks;
}

std::string threadNames()
{
    std::string names;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        names += name + "\n";
    }
    return names;
}

} // namespace

// Every kind, end to end: audio fed faster than real time is cut at the
// pauses, each utterance becomes one final with its times.
TEST(SherpaStreamBackend, EachKindTranscribesUtterancesIntoTimedFinals)
{
    struct Case {
        const char* folder;
        const char* text;
    };
    for (const Case& c : {Case{"sense-voice", "hello world"}, Case{"paraformer", "你好世界"},
                          Case{"qwen3-asr", "hello world"}}) {
        SCOPED_TRACE(c.folder);
        SherpaOnnxStreamBackend backend(onnxFixture(c.folder));
        auto events = collect(backend.transcribe(streamOf(chunked(twoUtterances())), {}));
        auto got = finals(events);
        ASSERT_EQ(got.size(), 2u);
        for (int i = 0; i < 2; ++i) {
            const auto& r = got[i].result;
            EXPECT_EQ(r.text, c.text);
            EXPECT_EQ(r.locale, std::nullopt);
            ASSERT_EQ(r.segments.size(), 1u);
            EXPECT_EQ(r.segments[0].id, i);
            EXPECT_EQ(r.segments[0].text, c.text);
            EXPECT_EQ(r.segments[0].confidence, 1.0f);
        }
        // Pre-roll of 3 blocks before the first speech block, 3 blocks of the
        // pause after the last.
        EXPECT_NEAR(got[0].result.segments[0].start, 0.2, 1e-9);
        EXPECT_NEAR(got[0].result.segments[0].end, 2.3, 1e-9);
        EXPECT_NEAR(got[1].result.segments[0].start, 2.7, 1e-9);
        EXPECT_NEAR(got[1].result.segments[0].end, 4.8, 1e-9);
    }
}

TEST(SherpaStreamBackend, TraditionalCharactersAreSimplifiedUnlessTheLanguageSaysOtherwise)
{
    struct Case {
        std::optional<std::string> language;
        const char* text;
    };
    for (const Case& c : {Case{std::nullopt, "这个测试"}, Case{"zh", "这个测试"}, Case{"auto", "这个测试"},
                          Case{"en", "這個測試"}}) {
        SherpaOnnxStreamBackend backend(onnxFixture("sense-voice-hant"), std::nullopt, c.language);
        auto got = finals(collect(backend.transcribe(streamOf(chunked(twoUtterances())), {})));
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].result.text, c.text) << c.language.value_or("(none)");
        EXPECT_EQ(got[0].result.locale, c.language);
    }
}

// Live pace: partials while the utterance runs, never punctuated; the final
// punctuated by the punctuation model.
TEST(SherpaStreamBackend, ParaformerFinalsArePunctuatedAndPartialsAreNot)
{
    SherpaOnnxStreamBackend backend(onnxFixture("paraformer"), std::nullopt, std::nullopt,
                                    onnxFixture("punct") / "model.onnx");
    std::vector<float> audio = tone(2.5, 300);
    append(audio, silence(1.0));
    PacedFeed feed(chunked(audio));
    backend.setClock(feed);
    auto events = collect(backend.transcribe(feed.stream(), {}));
    ASSERT_FALSE(events.empty());
    size_t partials = 0;
    for (const auto& e : events) {
        if (!e.isFinal()) {
            ++partials;
            EXPECT_EQ(e.result.text, "你好世界");
            EXPECT_TRUE(e.result.segments.empty());
        }
    }
    // Two partial decodes with the same text send one event.
    EXPECT_EQ(partials, 1u);
    auto got = finals(events);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].result.text, "你好，世界。");
    EXPECT_EQ(events.back().kind, TranscriptionEvent::Kind::final);
}

TEST(SherpaStreamBackend, AudioThatEndsAtOnceOrHoldsNoSpeechGivesNoEvents)
{
    SherpaOnnxStreamBackend backend(onnxFixture("sense-voice"));
    EXPECT_TRUE(collect(backend.transcribe(streamOf<AudioChunk>({}), {})).empty());
    EXPECT_TRUE(collect(backend.transcribe(streamOf(chunked(silence(3.0))), {})).empty());
}

TEST(SherpaStreamBackend, UnknownFoldersAreRefusedAtConstruction)
{
    TempDir dir;
    fs::create_directories(dir / "whisper-base");
    std::ofstream(dir / "whisper-base" / "model.onnx") << "x";
    try {
        SherpaOnnxStreamBackend backend(dir / "whisper-base");
        FAIL() << "accepted a folder of no known family";
    } catch (const TranscriptionError& e) {
        EXPECT_EQ(e, TranscriptionError::backend(ErrorReason::unrecognizedModelFolder, "whisper-base"));
    }
    // An explicit kind skips the probe.
    SherpaOnnxStreamBackend explicitKind(dir / "whisper-base", SherpaOnnxKind::senseVoice);
    EXPECT_EQ(explicitKind.kind(), SherpaOnnxKind::senseVoice);
}

TEST(SherpaStreamBackend, ARecognizerThatCannotBeCreatedFailsTheStreamAndIsRetried)
{
    TempDir dir;
    const fs::path folder = dir / "sense-voice";
    copyTree(onnxFixture("sense-voice"), folder);
    nerova::test::truncateFile(folder / "model.onnx", 0.5);

    SherpaOnnxStreamBackend backend(folder);
    try {
        collect(backend.transcribe(streamOf(chunked(twoUtterances())), {}));
        FAIL() << "a truncated model transcribed";
    } catch (const TranscriptionError& e) {
        EXPECT_EQ(e.reason(), ErrorReason::recognizerCreationFailed) << e.what();
        EXPECT_TRUE(e.detail().starts_with("sense-voice")) << e.what();
    }
    EXPECT_THROW(backend.warmUp(), TranscriptionError);

    fs::remove(folder / "model.onnx");
    fs::copy(onnxFixture("sense-voice") / "model.onnx", folder / "model.onnx");
    EXPECT_EQ(finals(collect(backend.transcribe(streamOf(chunked(twoUtterances())), {}))).size(), 2u);
}

TEST(SherpaStreamBackend, ADecodeErrorOfTheLibraryFailsTheStreamWithItsReason)
{
    // The model errs on audio past about 2.4 s: a long utterance makes the
    // stream fail with the library's error, typed, instead of going on
    // with no text.
    SherpaOnnxStreamBackend backend(onnxFixture("runs-badly/sense-voice-fails-on-long-audio"),
                                    SherpaOnnxKind::senseVoice);
    std::vector<float> audio = silence(0.5);
    append(audio, tone(6.0, 300));
    append(audio, silence(1.0));
    try {
        collect(backend.transcribe(streamOf(chunked(audio)), {}));
        FAIL() << "a failing decode gave a stream that ended well";
    } catch (const TranscriptionError& e) {
        EXPECT_EQ(e.reason(), ErrorReason::recognizerDecodeFailed) << e.what();
        EXPECT_FALSE(e.detail().empty());
    }
}

TEST(SherpaStreamBackend, WarmUpCreatesTheRecognizerTranscriptionsThenUse)
{
    TempDir dir;
    const fs::path folder = dir / "sense-voice";
    copyTree(onnxFixture("sense-voice"), folder);
    SherpaOnnxStreamBackend backend(folder);
    backend.warmUp();
    // The model files are no longer needed once the recognizer exists.
    fs::remove_all(folder);
    auto got = finals(collect(backend.transcribe(streamOf(chunked(twoUtterances())), {})));
    EXPECT_EQ(got.size(), 2u);
}

TEST(SherpaStreamBackend, TranscriptionsRunSideBySideOnOneDecodeThread)
{
    auto backend = std::make_unique<SherpaOnnxStreamBackend>(onnxFixture("sense-voice"));
    PacedFeed live(chunked(twoUtterances()));
    backend->setClock(live);
    EventStream a = backend->transcribe(live.stream(), {});
    backend->setClock(StreamClock::system());
    EventStream b = backend->transcribe(streamOf(chunked(twoUtterances())), {});
    // The backend may go away while its transcriptions run.
    backend.reset();
    EXPECT_EQ(finals(collect(std::move(b))).size(), 2u);
    EXPECT_EQ(finals(collect(std::move(a))).size(), 2u);
}

TEST(SherpaStreamBackend, TheDecodeQueueIsANamedThread)
{
    SherpaOnnxStreamBackend backend(onnxFixture("sense-voice"));
    EXPECT_NE(threadNames().find("nerova.sherpa.d\n"), std::string::npos) << threadNames();
}

TEST(SherpaStreamBackend, DroppingTheEventStreamStopsTheTranscription)
{
    SherpaOnnxStreamBackend backend(onnxFixture("sense-voice"));
    // An endless microphone: a chunk of speech every 10 ms.
    auto mic = spawnStream<AudioChunk>([](Sender<AudioChunk> out) {
        while (out.send({tone(0.1, 300), 16000.0}) && cancellableSleep(out.stopToken(), 10ms)) {
        }
    });
    EventStream events = backend.transcribe(std::move(mic), {});
    auto first = events.next();
    ASSERT_TRUE(first.has_value());
    const auto started = std::chrono::steady_clock::now();
    events.reset(); // joins the transcription, which stops its feeder and the mic
    // A transcription that missed the stop would never return: the ceiling
    // only has to tell that apart from a busy machine's scheduling.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST(SherpaStreamBackend, OptionsAreNotConsulted)
{
    SherpaOnnxStreamBackend backend(onnxFixture("sense-voice"));
    TranscriptionOptions options;
    options.locale = "zh-CN";
    options.partialResults = false;
    options.smartPunctuation = false;
    auto outcome = backend.transcribe(chunked(twoUtterances()), options);
    EXPECT_EQ(outcome.result.text, "hello world hello world");
    EXPECT_EQ(outcome.result.locale, std::nullopt);
}

TEST(SherpaStreamBackend, AudioAtAnotherRateFailsTheStreamAfterWhatCameBefore)
{
    SherpaOnnxStreamBackend backend(onnxFixture("sense-voice"));
    auto chunks = chunked(twoUtterances());
    chunks.push_back({std::vector<float>(441, 0.0f), 44100.0});
    EventStream events = backend.transcribe(streamOf(std::move(chunks)), {});
    size_t finalsSeen = 0;
    try {
        while (auto e = events.next())
            finalsSeen += e->isFinal();
        FAIL() << "a 44.1 kHz chunk was accepted";
    } catch (const TranscriptionError& e) {
        EXPECT_EQ(e.reason(), ErrorReason::unsupportedSampleRate) << e.what();
    }
    EXPECT_EQ(finalsSeen, 2u);
}
