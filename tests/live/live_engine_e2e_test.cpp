// The real live engine end to end: speech played into the test harness's
// virtual microphone, captured through PulseAudio, recognised by PocketSphinx
// (the system recognizer, pinned to a few sentences by a grammar) and
// delivered as live events on the main thread, in either interface language
// (the system recognizer hears US English in both).
#include "Lodra/live/whisper_live_engine.h"

#include "Nerova/engines/apple_speech_backend.h"
#include "Nerova/engines/mic_source.h"
#include "event_recorder.h"
#include "support/private_audio_server.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace lodra;
using namespace lodra::test;
using Kind = LiveEvent::Kind;

namespace {

bool pulseUp()
{
    const char* up = std::getenv("LODRA_TEST_PULSE");
    return up && std::string(up) == "1";
}

std::string readText(const std::filesystem::path& file)
{
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), {}};
}

} // namespace

class LiveEngineEndToEnd : public testing::TestWithParam<UILanguage> {};

INSTANTIATE_TEST_SUITE_P(InterfaceLanguages, LiveEngineEndToEnd, testing::Values(UILanguage::en, UILanguage::zh),
                         [](const auto& info) { return info.param == UILanguage::en ? "English" : "Chinese"; });

TEST_P(LiveEngineEndToEnd, SpeechIntoTheVirtualMicrophoneComesOutAsTheSpokenSentence)
{
    LODRA_REQUIRE(pulseUp(), "the test harness's PulseAudio server with the virtual microphone");
    const auto audio = fixturesDir() / "audio";
    const QString sentence = QString::fromStdString(readText(audio / "speech.txt"));
    ASSERT_FALSE(sentence.isEmpty());

    WhisperLiveEngine::Parts parts = WhisperLiveEngine::Parts::real();
    parts.makeSystemSpeech = [] {
        nerova::AppleSpeechBackend::Config config;
        config.jsgfGrammar = "#JSGF V1.0;\ngrammar commands;\n"
                             "public <command> = turn on the kitchen light please | open the garage door"
                             " | what time is it now | play some music in the living room;\n";
        return std::make_shared<nerova::AppleSpeechBackend>(config);
    };
    WhisperLiveEngine engine(parts);
    LiveEngineContext context;
    context.language = GetParam();
    context.modelID = QStringLiteral("apple-speech");

    EventRecorder events;
    bool offMainThread = false;
    auto record = events.handler();
    engine.start(context, [&](const LiveEvent& e) {
        offMainThread |= QThread::currentThread() != QCoreApplication::instance()->thread();
        record(e);
    });
    // Capture is up once levels flow; then the speech, then a second of
    // silence so that the recognizer hears the utterance end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !events.levels().empty() || events.count(Kind::finished) > 0; }, 10000));
    ASSERT_EQ(events.count(Kind::finished), 0u) << "the session ended before any audio: " << events.errors();
    QProcess player;
    player.start(QStringLiteral("paplay"),
                 {QStringLiteral("-d"), QStringLiteral("vmic_sink"), QString::fromStdString((audio / "speech.wav").string())});
    ASSERT_TRUE(player.waitForFinished(20000));
    ASSERT_EQ(player.exitCode(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.count(Kind::final) >= 1; }, 15000));
    engine.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.count(Kind::finished) == 1; }, 10000));

    EXPECT_FALSE(offMainThread);
    EXPECT_EQ(events.count(Kind::error), 0u);
    const auto texts = events.texts();
    EXPECT_EQ(texts.back().event.kind, Kind::finished);
    std::vector<QString> finals;
    for (const auto& r : texts)
        if (r.event.kind == Kind::final)
            finals.push_back(r.event.text);
    ASSERT_EQ(finals.size(), 1u);
    EXPECT_EQ(finals[0], sentence);
    EXPECT_GE(events.count(Kind::partial), 1u);
    const auto levels = events.levels();
    EXPECT_GT(*std::max_element(levels.begin(), levels.end()), 0.05F) << "speech shows in the level";

    const auto samples = engine.takeSessionSamples();
    ASSERT_TRUE(samples);
    EXPECT_GT(samples->size(), 16000u) << "the session's audio is kept";
}

TEST(LiveEngineEndToEnd, WithoutAMicrophoneTheSessionEndsAtOnceAndNothingIsRecorded)
{
    LODRA_REQUIRE(PrivateAudioServer::available(), "the pulseaudio server program");
    PrivateAudioServer server; // its only source is the monitor of its output
    ASSERT_TRUE(server.ready());

    WhisperLiveEngine::Parts parts = WhisperLiveEngine::Parts::real();
    // The real capture, on the test's own server.
    parts.openMicrophone = [address = server.address()] {
        return nerova::spawnStream<nerova::AudioChunk>([address](const nerova::Sender<nerova::AudioChunk>& out) {
            nerova::MicSource::Config config;
            config.server = address;
            nerova::MicSource mic(config);
            nerova::AudioStream chunks = mic.start();
            while (auto chunk = chunks.next(out.stopToken()))
                if (!out.send(std::move(*chunk)))
                    break;
            mic.stop();
        });
    };
    WhisperLiveEngine engine(parts);
    LiveEngineContext context;
    context.language = UILanguage::zh;
    context.modelID = QStringLiteral("apple-speech");
    EventRecorder events;
    engine.start(context, events.handler());
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.count(Kind::finished) == 1; }, 20000))
        << "the session waits on a capture that never began";
    const auto texts = events.texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].event.kind, Kind::error);
    EXPECT_EQ(texts[0].event.text, QStringLiteral("mic-missing"));
    EXPECT_TRUE(events.levels().empty());
    EXPECT_EQ(server.recordedSource(), "") << "the speakers' monitor was recorded";
    EXPECT_FALSE(engine.takeSessionSamples());
}
