// A quit while the program is still transcribing what a session cut short
// had not (its recovery at the next launch, on a Whisper model of the real
// Small model's size and minutes of speech: whisper.cpp stops only between
// its steps, and one window's encoding takes many seconds on a busy
// machine): the program stops the decode, waits for it, and ends with
// status 0, over and over, at moments spread over the decode; the quit is
// no attempt, so the count of attempts is taken back, and the session's
// files stay for the next launch.
#include "live_session_host.h"
#include "support/app_process.h"
#include "support/hostile_audio.h"

#include "Nerova/engines/audio_file_source.h"

#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <fstream>

namespace lodra::test {
namespace {

namespace fs = std::filesystem;

// `minutes` of the fixture's spoken sentence, again and again with a
// second of quiet between.
std::vector<float> speechFor(double minutes)
{
    std::vector<float> sentence;
    auto stream = nerova::AudioFileSource::load(fixturesDir() / "audio" / "speech16k.wav", 16000);
    while (auto chunk = stream.next())
        sentence.insert(sentence.end(), chunk->samples.begin(), chunk->samples.end());
    sentence.insert(sentence.end(), 16000, 0.0F);
    std::vector<float> all;
    while (static_cast<double>(all.size()) < minutes * 60 * 16000)
        all.insert(all.end(), sentence.begin(), sentence.end());
    return all;
}

TEST(RecoveryQuit, AQuitDuringASlowRecoveryDecodeEndsCleanlyAndCountsNoAttempt)
{
    TempDir dir;
    QProcessEnvironment env = isolatedAppEnvironment(dir);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    std::ofstream(dir / "config" / "Lodra" / "settings.json")
        << R"({"lodra.diarization": false, "lodra.saveAudio": true, "lodra.language": "en",)"
        << R"( "lodra.liveModelID": "small", "lodra.onboarding.done": true})";
    const fs::path data = dir / "data" / "Lodra";
    // The catalog's Whisper Small, installed (a hard link: it is large).
    const fs::path model = data / "Models" / "openai_whisper-small";
    const fs::path fixture = fixturesDir() / "whisper" / "small-fixed" / "ggml-small.bin";
    fs::create_directories(model);
    std::error_code linkError;
    fs::create_hard_link(fixture, model / "ggml-small.bin", linkError);
    if (linkError)
        fs::copy_file(fixture, model / "ggml-small.bin");

    // A session cut short after its first words: its journal names the
    // model, its recording holds five minutes of speech.
    const fs::path sessions = data / "Sessions";
    const QUuid id = QUuid::createUuid();
    {
        SessionJournal journal(sessions, {id, QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC), "Whisper Small",
                                          QStringLiteral("small")});
        journal.appendSegment({QUuid::createUuid(), "00:00", std::nullopt, "hello"}, 1, 1.0);
    }
    const fs::path journal = sessionJournalPath(sessions, id);
    ASSERT_TRUE(journalOnceDone(journal, [](const SessionJournalContents& c) { return c.segments.size() == 1; }));
    writeRecording(sessionRecordingPath(sessions, id), speechFor(5.0), false);
    const fs::path attempts = recoveryAttemptsPath(journal);

    // Quits at moments spread over the decode: as it starts, and later.
    const int delaysMs[] = {0, 300, 800, 1500, 2500, 4000, 6000, 100, 3000, 5000};
    int quitsDuringTheDecode = 0;
    for (const int delay : delaysMs) {
        SCOPED_TRACE("quit " + std::to_string(delay) + " ms into the decode");
        QProcess lodra;
        ASSERT_TRUE(startProgram(lodra, QStringLiteral(LODRA_BINARY), env));
        ProcessStopper stopper{lodra};
        // The attempt is counted just before the decode starts.
        ASSERT_TRUE(pollFor([&] { return fs::exists(attempts); }, 120000))
            << "the recovery never started: " << lodra.readAll().toStdString();
        QThread::msleep(static_cast<unsigned long>(delay));
        ASSERT_TRUE(fs::exists(journal)) << "the decode ended before the quit: make the speech longer";
        ++quitsDuringTheDecode;
        QElapsedTimer quitting;
        quitting.start();
        QProcess quitter;
        quitter.setProcessEnvironment(env);
        quitter.start(QStringLiteral(LODRA_BINARY), {"-lodraQuit"});
        EXPECT_TRUE(quitter.waitForFinished(30000));
        EXPECT_EQ(quitter.exitCode(), 0);
        ASSERT_TRUE(lodra.waitForFinished(120000)) << "the quit did not end the program";
        const QString output = QString::fromUtf8(lodra.readAll());
        EXPECT_EQ(lodra.exitStatus(), QProcess::NormalExit) << "the program crashed on its way out: " << output.toStdString();
        EXPECT_EQ(lodra.exitCode(), 0) << output.toStdString();
        std::printf("quit %d ms into the decode: ended after %lld ms\n", delay, static_cast<long long>(quitting.elapsed()));
        EXPECT_FALSE(fs::exists(attempts)) << "a quit counted as a failed attempt: " << readBytes(attempts);
        EXPECT_TRUE(fs::exists(journal));
        EXPECT_TRUE(fs::exists(sessionRecordingPath(sessions, id)));
        EXPECT_FALSE(fs::exists(data / "Records") && !fs::is_empty(data / "Records")) << "no record of half the text";
    }
    EXPECT_EQ(quitsDuringTheDecode, static_cast<int>(std::size(delaysMs)));
}

} // namespace
} // namespace lodra::test
