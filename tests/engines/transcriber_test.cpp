#include "Nerova/engines/transcriber.h"

#include "Nerova/engines/apple_speech_backend.h"
#include "Nerova/engines/mock_backend.h"
#include "audio_test_util.h"
#include "recording_engine.h"

#include <gtest/gtest.h>

using namespace nerova;
using namespace lodra::test;

TEST(Transcriber, WithoutAnEngineUsesTheSystemRecognizer)
{
    Transcriber transcriber(TranscriptionOptions{});
    EXPECT_NE(dynamic_cast<AppleSpeechBackend*>(transcriber.engine().get()), nullptr);
}

TEST(Transcriber, AFileReachesTheEngineAsTwentyMillisecondChunks)
{
    auto engine = std::make_shared<RecordingEngine>();
    Transcriber transcriber(TranscriptionOptions{}, engine);
    const auto outcome = transcriber.transcribe(audioFixture("samples1000.wav"));
    EXPECT_FALSE(outcome.cancelled);
    EXPECT_EQ(outcome.result.text, "1000 samples");
    EXPECT_EQ(outcome.result.locale, "en-US");
    EXPECT_EQ(engine->chunkSizes, (std::vector<size_t>{320, 320, 320, 40}));
}

TEST(Transcriber, AnUnreadableFileFailsBeforeTheEngineStarts)
{
    auto engine = std::make_shared<RecordingEngine>();
    Transcriber transcriber(TranscriptionOptions{}, engine);
    EXPECT_THROW(transcriber.transcribe(audioFixture("not_audio.wav")), AudioFileError);
    EXPECT_THROW(transcriber.transcribe(audioFixture("empty.wav")), TranscriptionError);
    EXPECT_EQ(engine->calls, 0);
}

TEST(Transcriber, TranscribesSpeechFromAVideoFileWithTheSystemRecognizer)
{
    AppleSpeechBackend::Config config;
    config.jsgfGrammar = "#JSGF V1.0;\ngrammar g;\npublic <s> = turn on the kitchen light please | open the door;\n";
    Transcriber transcriber(TranscriptionOptions{}, std::make_shared<AppleSpeechBackend>(config));
    const auto outcome = transcriber.transcribe(audioFixture("speech.mov"));
    EXPECT_EQ(outcome.result.text, readText(audioFixture("speech.txt")));
    EXPECT_FALSE(outcome.result.segments.empty());
}

TEST(Transcriber, ChunksAndStreamsGoToTheEngineWithTheTranscribersOptions)
{
    TranscriptionOptions options;
    options.locale = "zh-CN";
    Transcriber transcriber(options, std::make_shared<MockBackend>(std::vector<std::string>{"你好"}));
    const auto outcome = transcriber.transcribe(std::vector<AudioChunk>(3, AudioChunk{{0.f}, 16000}));
    EXPECT_EQ(outcome.result.text, "你好");
    EXPECT_EQ(outcome.result.locale, "zh-CN");

    auto events = transcriber.transcribe(streamOf(std::vector<AudioChunk>(2, AudioChunk{{0.f}, 16000})));
    std::optional<TranscriptionEvent> last;
    while (auto e = events.next())
        last = e;
    ASSERT_TRUE(last && last->isFinal());
    EXPECT_EQ(last->result.locale, "zh-CN");
}

TEST(Transcriber, AStoppedFileRunIsReportedAsCancelled)
{
    Transcriber transcriber(TranscriptionOptions{}, std::make_shared<RecordingEngine>());
    std::stop_source stop;
    stop.request_stop();
    const auto outcome = transcriber.transcribe(audioFixture("speech.wav"), stop.get_token());
    EXPECT_TRUE(outcome.cancelled);
}
