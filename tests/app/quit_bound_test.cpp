// A quit ends the real program within a bound, whatever it is doing with a
// Whisper model of the real Small model's size (on a busy machine one
// window's encoding takes seconds, and a load of its ~490 MB far longer):
// idle; while the recovery of a session a kill cut short loads the model,
// alone or together with the live model's warm-up of the same file; while
// that recovery decodes the rest of the session; and during a live session
// on a microphone (the program runs on a display and an audio server of the
// test's own). Every quit ends the program with status 0, counts no
// recovery attempt, and leaves whatever a session holds (its journal and
// recording, or its record) for the next launch.
#include "Lodra/live/session_journal.h"
#include "Lodra/live/session_recovery.h"
#include "Nerova/engines/audio_file_source.h"
#include "Nerova/engines/recording_reader.h"
#include "Nerova/engines/recording_writer.h"
#include "support/app_process.h"
#include "support/hostile_audio.h"
#include "support/private_audio_server.h"
#include "support/test_env.h"
#include "support/wav_file.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <fstream>

#include <unistd.h>

namespace lodra::test {
namespace {

namespace fs = std::filesystem;

// The longest a quit may take on a loaded two-core machine.
constexpr int quitBoundMs = 20'000;

// `seconds` of the fixture's spoken sentence, again and again with a
// second of quiet between.
std::vector<float> speechFor(double seconds)
{
    std::vector<float> sentence;
    auto stream = nerova::AudioFileSource::load(fixturesDir() / "audio" / "speech16k.wav", 16000);
    while (auto chunk = stream.next())
        sentence.insert(sentence.end(), chunk->samples.begin(), chunk->samples.end());
    sentence.insert(sentence.end(), 16000, 0.0F);
    std::vector<float> all;
    while (static_cast<double>(all.size()) < seconds * 16000)
        all.insert(all.end(), sentence.begin(), sentence.end());
    return all;
}

// Whether the process `pid` has `file` open now.
bool hasOpen(qint64 pid, const fs::path& file)
{
    std::error_code ec;
    for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code linkError;
        if (fs::read_symlink(it->path(), linkError) == file)
            return true;
    }
    return false;
}

// The one file with `extension` in `folder`; empty when there is none.
fs::path fileWith(const fs::path& folder, const char* extension)
{
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == extension)
            return it->path();
    return {};
}

// An X server of the test's own: nothing else shows windows on it, and no
// other test's windows are in the way.
class PrivateDisplay {
public:
    PrivateDisplay()
    {
        const fs::path number = dir_ / "display";
        xvfb_.start(QStringLiteral("sh"),
                    {QStringLiteral("-c"), QString::fromStdString("exec Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>'"
                                                                   + number.string() + "'")});
        // The number is whole once its line is.
        if (xvfb_.waitForStarted() && pollFor([&] { return readBytes(number).find('\n') != std::string::npos; }, 30'000))
            name_ = QStringLiteral(":") + QString::fromStdString(readBytes(number)).trimmed();
    }
    ~PrivateDisplay()
    {
        xvfb_.terminate();
        if (!xvfb_.waitForFinished(5000)) {
            xvfb_.kill();
            xvfb_.waitForFinished();
        }
    }
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    // ":<n>"; empty when the server did not start.
    [[nodiscard]] const QString& name() const { return name_; }

private:
    TempDir dir_;
    QProcess xvfb_;
    QString name_;
};

bool emptyOrMissing(const fs::path& folder)
{
    std::error_code ec;
    return !fs::exists(folder, ec) || fs::is_empty(folder, ec);
}

enum class State {
    idle,           // the window is up, nothing runs
    recoveryLoads,  // the recovery has counted its attempt: the model loads
    recoveryDecodes, // the model is loaded (its file closed again): the rest is decoded
    liveSession,    // a live session on the Small model, speech coming in
};

TEST(QuitBound, AQuitEndsTheProgramWithinABoundInEveryStateAndLosesNothing)
{
    LODRA_REQUIRE(!runProgram("sh", {"-c", "command -v Xvfb"}).isEmpty(), "Xvfb");
    LODRA_REQUIRE(!runProgram("sh", {"-c", "command -v xdotool"}).isEmpty(), "xdotool");
    LODRA_REQUIRE(PrivateAudioServer::available(), "PulseAudio");
    // A display and an audio server of the test's own, with a microphone
    // the test speaks into.
    const PrivateDisplay display;
    ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
    PrivateAudioServer audio;
    ASSERT_TRUE(audio.ready());
    ASSERT_TRUE(audio.pactl({"load-module", "module-remap-source",
                             std::string("master=") + PrivateAudioServer::sinkName + ".monitor", "source_name=vmic"})
                    .has_value());
    ASSERT_TRUE(audio.pactl({"set-default-source", "vmic"}).has_value());
    struct Case {
        const char* name;
        State state;
        const char* liveModel;
    };
    const Case cases[] = {
        {"idle", State::idle, "apple-speech"},
        {"the recovery loads the model", State::recoveryLoads, "apple-speech"},
        {"the recovery and the live model's warm-up load the same file", State::recoveryLoads, "small"},
        {"the recovery decodes the rest", State::recoveryDecodes, "apple-speech"},
        {"a live session on the Small model", State::liveSession, "small"},
    };

    TempDir dir;
    QProcessEnvironment env = isolatedAppEnvironment(dir);
    env.insert("DISPLAY", display.name());
    env.insert("PULSE_SERVER", QString::fromStdString(audio.address()));
    auto windowsOnDisplay = [&] {
        return runProgram("xdotool", {"search", "--onlyvisible", "--name", "^Lodra$"}, env).split('\n', Qt::SkipEmptyParts);
    };
    const fs::path data = dir / "data" / "Lodra";
    // The catalog's Whisper Small, installed (a hard link: it is large). Its
    // trial runs at the first launch and is remembered for the others.
    const fs::path model = data / "Models" / "openai_whisper-small" / "ggml-small.bin";
    fs::create_directories(model.parent_path());
    std::error_code linkError;
    fs::create_hard_link(fixturesDir() / "whisper" / "small-fixed" / "ggml-small.bin", model, linkError);
    if (linkError)
        fs::copy_file(fixturesDir() / "whisper" / "small-fixed" / "ggml-small.bin", model);
    const fs::path sessions = data / "Sessions";
    const fs::path speech = dir / "speech.wav";
    writeWav(speech, speechFor(30));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* folder : {"Sessions", "Records", "Audio"})
            fs::remove_all(data / folder);
        std::ofstream(dir / "config" / "Lodra" / "settings.json")
            << R"({"lodra.diarization": false, "lodra.saveAudio": true, "lodra.language": "en",)"
            << R"( "lodra.onboarding.done": true, "lodra.window.closeAction": "background", "lodra.liveModelID": ")"
            << c.liveModel << R"("})";

        // A session a kill cut short after its first words: its journal
        // names the model, its recording holds five minutes of speech.
        fs::path journal;
        const bool recovers = c.state == State::recoveryLoads || c.state == State::recoveryDecodes;
        if (recovers) {
            const QUuid id = QUuid::createUuid();
            {
                SessionJournal cut(sessions, {id, QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC), "Whisper Small",
                                              QStringLiteral("small")});
                cut.appendSegment({QUuid::createUuid(), "00:00", std::nullopt, "hello"}, 1, 1.0);
            }
            journal = sessionJournalPath(sessions, id);
            nerova::RecordingWriter recording(sessionRecordingPath(sessions, id));
            const std::vector<float> minutes = speechFor(5 * 60);
            for (std::size_t at = 0; at < minutes.size(); at += 16000)
                recording.append(std::span(minutes).subspan(at, std::min<std::size_t>(16000, minutes.size() - at)));
        }
        const fs::path attempts = journal.empty() ? fs::path() : recoveryAttemptsPath(journal);

        QProcess lodra;
        ASSERT_TRUE(startProgram(lodra, QStringLiteral(LODRA_BINARY), env));
        ProcessStopper stopper{lodra};
        QStringList windows;
        ASSERT_TRUE(pollFor([&] { return (windows = windowsOnDisplay()).size() == 1; }, 60'000))
            << lodra.readAll().toStdString();

        std::int64_t recordedBeforeQuit = 0;
        QProcess player;
        switch (c.state) {
        case State::idle:
            break;
        case State::recoveryLoads: {
            // Counted just before the recognizer is given the audio, whose
            // first step is the model's load: the quit comes as the model
            // file is read.
            ASSERT_TRUE(pollFor([&] { return fs::exists(attempts); }, 300'000))
                << "the recovery never started: " << lodra.readAll().toStdString();
            const QDeadlineTimer loading(60'000);
            while (!hasOpen(lodra.processId(), model) && !loading.hasExpired())
                QThread::usleep(2000);
            std::printf("%s: the model file %s open as the quit was asked for\n", c.name,
                        hasOpen(lodra.processId(), model) ? "was" : "was not");
            break;
        }
        case State::recoveryDecodes: {
            ASSERT_TRUE(pollFor([&] { return fs::exists(attempts); }, 300'000))
                << "the recovery never started: " << lodra.readAll().toStdString();
            // Loaded: the file was read and stays closed (the check before
            // the load closes it for a moment).
            ASSERT_TRUE(pollFor([&] { return hasOpen(lodra.processId(), model); }, 120'000));
            ASSERT_TRUE(pollFor([&] {
                return pollFor([&] { return hasOpen(lodra.processId(), model); }, 1000) == false;
            }, 300'000));
            ASSERT_TRUE(fs::exists(journal)) << "the decode ended before the quit: make the speech longer";
            break;
        }
        case State::liveSession: {
            runProgram("xdotool", {"windowfocus", "--sync", windows.front()}, env);
            runProgram("xdotool", {"key", "--clearmodifiers", "ctrl+r"}, env);
            // The session starts once the model passed its trial.
            ASSERT_TRUE(pollFor([&] { return !fileWith(sessions, ".journal").empty(); }, 300'000))
                << "the session never started: " << lodra.readAll().toStdString();
            player.start(QStringLiteral("paplay"),
                         {QStringLiteral("-s"), QString::fromStdString(audio.address()), QStringLiteral("-d"),
                          QString::fromLatin1(PrivateAudioServer::sinkName), QString::fromStdString(speech.string())});
            ASSERT_TRUE(player.waitForStarted());
            ASSERT_TRUE(pollFor([&] {
                return (recordedBeforeQuit = nerova::recordingSamples(fileWith(sessions, ".m4a"))) >= 16000 * 8;
            }, 120'000)) << "the session recorded nothing";
            break;
        }
        }

        QElapsedTimer quitting;
        quitting.start();
        QProcess quitter;
        quitter.setProcessEnvironment(env);
        quitter.start(QStringLiteral(LODRA_BINARY), {"-lodraQuit"});
        EXPECT_TRUE(quitter.waitForFinished(30'000));
        EXPECT_EQ(quitter.exitCode(), 0);
        const bool ended = lodra.waitForFinished(quitBoundMs + 5'000);
        const qint64 took = quitting.elapsed();
        if (player.state() != QProcess::NotRunning) {
            player.kill();
            player.waitForFinished();
        }
        std::printf("quit while %s: the program ended after %lld ms\n", c.name, static_cast<long long>(took));
        std::fflush(stdout);
        ASSERT_TRUE(ended) << "the quit did not end the program";
        EXPECT_LE(took, quitBoundMs);
        const QString output = QString::fromUtf8(lodra.readAll());
        EXPECT_EQ(lodra.exitStatus(), QProcess::NormalExit) << "the program crashed on its way out: " << output.toStdString();
        EXPECT_EQ(lodra.exitCode(), 0) << output.toStdString();

        switch (c.state) {
        case State::idle:
            EXPECT_TRUE(emptyOrMissing(sessions));
            break;
        case State::recoveryLoads:
        case State::recoveryDecodes:
            EXPECT_FALSE(fs::exists(attempts)) << "a quit counted as a failed attempt: " << readBytes(attempts);
            EXPECT_TRUE(fs::exists(journal));
            EXPECT_FALSE(fileWith(sessions, ".m4a").empty()) << "the recording the next launch needs";
            EXPECT_TRUE(emptyOrMissing(data / "Records")) << "no record of half the text";
            break;
        case State::liveSession: {
            // Either its record is written, or the next launch finds its
            // journal and the whole recording.
            const fs::path left = fileWith(sessions, ".journal");
            if (left.empty()) {
                EXPECT_FALSE(emptyOrMissing(data / "Records")) << "the session is gone";
            } else {
                EXPECT_TRUE(emptyOrMissing(data / "Records"));
                EXPECT_GE(nerova::recordingSamples(fileWith(sessions, ".m4a")), recordedBeforeQuit)
                    << "the recording lost audio it had";
                EXPECT_FALSE(fs::exists(recoveryAttemptsPath(left)));
            }
            break;
        }
        }
    }
}

} // namespace
} // namespace lodra::test
