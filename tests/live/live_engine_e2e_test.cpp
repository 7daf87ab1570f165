// The real live engine end to end: speech played into the test harness's
// virtual microphone, captured through PulseAudio, recognised by PocketSphinx
// (the system recognizer, pinned to a few sentences by a grammar) and
// delivered as live events on the main thread.
#include "Lodra/live/whisper_live_engine.h"

#include "Nerova/engines/apple_speech_backend.h"
#include "event_recorder.h"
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

TEST(LiveEngineEndToEnd, SpeechIntoTheVirtualMicrophoneComesOutAsTheSpokenSentence)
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
    context.language = UILanguage::en;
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return !events.levels().empty(); }, 10000));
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
