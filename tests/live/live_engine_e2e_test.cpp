// The real live engine end to end: speech played into the test harness's
// virtual microphone, captured through PulseAudio, recognised by PocketSphinx
// (the system recognizer, pinned to a few sentences by a grammar), written to
// the session's recording and delivered as live events on the main thread;
// and none of it waits for the main thread.
#include "Lodra/live/whisper_live_engine.h"

#include "Nerova/engines/recording_writer.h"
#include "event_recorder.h"
#include "grammar_recognizer.h"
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

TEST(LiveEngineEndToEnd, SpeechIntoTheVirtualMicrophoneComesOutAsTheSpokenSentence)
{
    LODRA_REQUIRE(pulseUp(), "the test harness's PulseAudio server with the virtual microphone");
    const auto audio = fixturesDir() / "audio";
    const QString sentence = QString::fromStdString(readText(audio / "speech.txt"));
    ASSERT_FALSE(sentence.isEmpty());

    WhisperLiveEngine::Parts parts = WhisperLiveEngine::Parts::real();
    parts.makeSystemSpeech = grammarRecognizer;
    WhisperLiveEngine engine(parts);
    TempDir dir;
    const LiveEngineContext context = systemSpeech(dir);

    EventRecorder events;
    bool offMainThread = false;
    auto record = events.handler();
    engine.start(context, [&](const LiveEvent& e) {
        offMainThread |= QThread::currentThread() != QCoreApplication::instance()->thread();
        record(e);
    });
    // Capture is up once levels flow; then the speech, then a second of
    // silence so that the recognizer hears the utterance end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !events.levels().empty(); }, 10000));
    QProcess player;
    playSpeech(player);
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
    WhisperLiveEngine::Parts parts = WhisperLiveEngine::Parts::real();
    parts.makeSystemSpeech = [trace] { return std::make_shared<TracingBackend>(grammarRecognizer(), trace); };
    WhisperLiveEngine engine(parts);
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
