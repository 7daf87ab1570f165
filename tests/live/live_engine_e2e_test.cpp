// The real live engine end to end: speech played into the test harness's
// virtual microphone, captured through PulseAudio, recognised by PocketSphinx
// (the system recognizer, pinned to a few sentences by a grammar), written to
// the session's recording and delivered as live events on the main thread,
// in either interface language (the system recognizer hears US English in
// both); and none of it waits for the main thread.
#include "Lodra/live/microphone_live_engine.h"

#include "Nerova/engines/mic_source.h"
#include "Nerova/engines/recording_writer.h"
#include "event_recorder.h"
#include "grammar_recognizer.h"
#include "support/private_audio_server.h"
#include "support/test_env.h"
#include "tracing_backend.h"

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

LiveEngineContext systemSpeech(const TempDir& dir)
{
    LiveEngineContext context;
    context.language = UILanguage::en;
    context.modelID = QStringLiteral("apple-speech");
    context.recordingFile = dir / "session.m4a";
    return context;
}

void playSpeech(QProcess& player)
{
    player.start(QStringLiteral("paplay"), {QStringLiteral("-d"), QStringLiteral("vmic_sink"),
                                            QString::fromStdString((fixturesDir() / "audio" / "speech.wav").string())});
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

    MicrophoneLiveEngine::Parts parts = MicrophoneLiveEngine::Parts::real();
    parts.recognizers.makeSystemSpeech = grammarRecognizer;
    MicrophoneLiveEngine engine(parts);
    TempDir dir;
    LiveEngineContext context = systemSpeech(dir);
    context.language = GetParam();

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
    playSpeech(player);
    ASSERT_TRUE(player.waitForFinished(20000));
    ASSERT_EQ(player.exitCode(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.count(Kind::final) >= 1; }, 15000));
    // The levels come over a bridge of their own, and stop() drops what is
    // still on its way there: the speech must show in them before the stop.
    auto loudest = [&] {
        const auto levels = events.levels();
        return levels.empty() ? 0.0F : *std::max_element(levels.begin(), levels.end());
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return loudest() > 0.05F; }, 10000)) << "speech shows in the level";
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

    const auto recording = engine.takeRecording();
    ASSERT_TRUE(recording);
    EXPECT_GT(recording->samples, 16000) << "the session's audio is kept";
    EXPECT_NEAR(static_cast<double>(nerova::recordingSamples(recording->file)), static_cast<double>(recording->samples),
                1024.0);
}

TEST(LiveEngineEndToEnd, ABlockedMainThreadHoldsUpNeitherTheAudioNorItsRecognition)
{
    LODRA_REQUIRE(pulseUp(), "the test harness's PulseAudio server with the virtual microphone");
    const QString sentence = QString::fromStdString(readText(fixturesDir() / "audio" / "speech.txt"));
    auto trace = std::make_shared<WorkerTrace>();
    MicrophoneLiveEngine::Parts parts = MicrophoneLiveEngine::Parts::real();
    parts.recognizers.makeSystemSpeech = [trace] { return std::make_shared<TracingBackend>(grammarRecognizer(), trace); };
    MicrophoneLiveEngine engine(parts);
    TempDir dir;
    EventRecorder events;
    engine.start(systemSpeech(dir), events.handler());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !events.levels().empty(); }, 10000));

    // The main thread stops here, its event loop with it, until the
    // recognizer has heard the whole sentence on its own threads: with the
    // audio passing through the main thread it would hear nothing and this
    // wait would run out.
    const auto blockedAt = WorkerTrace::Clock::now();
    const size_t textsBefore = events.texts().size();
    QProcess player;
    playSpeech(player);
    ASSERT_TRUE(trace->waitForFinal(std::chrono::seconds(30)))
        << "no final from the recognizer while the main thread was blocked";
    const auto unblockedAt = WorkerTrace::Clock::now();
    EXPECT_EQ(events.texts().size(), textsBefore) << "nothing reached the blocked main thread";

    const auto entries = trace->entries();
    ASSERT_FALSE(entries.empty());
    std::size_t partials = 0;
    for (const auto& e : entries)
        partials += !e.event.isFinal() && !e.event.result.text.empty() && e.at >= blockedAt && e.at <= unblockedAt;
    EXPECT_GE(partials, 1u) << "partials came as the audio came, while the main thread was blocked";

    // Once it runs again, the main thread gets the same text, in order.
    ASSERT_TRUE(player.waitForFinished(20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.count(Kind::final) >= 1; }, 15000));
    std::vector<QString> finals;
    for (const auto& r : events.texts())
        if (r.event.kind == Kind::final)
            finals.push_back(r.event.text);
    EXPECT_EQ(finals.front(), sentence);
    engine.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.count(Kind::finished) == 1; }, 10000));
    EXPECT_TRUE(engine.takeRecording());
}

TEST(LiveEngineEndToEnd, WithoutAMicrophoneTheSessionEndsAtOnceAndNothingIsRecorded)
{
    LODRA_REQUIRE(PrivateAudioServer::available(), "the pulseaudio server program");
    PrivateAudioServer server; // its only source is the monitor of its output
    ASSERT_TRUE(server.ready());

    MicrophoneLiveEngine::Parts parts = MicrophoneLiveEngine::Parts::real();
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
    MicrophoneLiveEngine engine(parts);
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
    EXPECT_EQ(texts[0].event.failure, LiveFailure::micMissing);
    EXPECT_EQ(texts[0].event.text, L10n::zh().toastMicMissing);
    EXPECT_TRUE(events.levels().empty());
    EXPECT_EQ(server.recordedSource(), "") << "the speakers' monitor was recorded";
    EXPECT_FALSE(engine.takeRecording());
}
