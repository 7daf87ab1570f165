#include "Nerova/engines/mic_source.h"

#include "Nerova/core/cancellable_sleep.h"
#include "audio_test_util.h"
#include "support/private_audio_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

using namespace nerova;
using namespace lodra::test;
using Clock = std::chrono::steady_clock;

extern char** environ;

namespace {

bool pulseUp()
{
    const char* up = std::getenv("LODRA_TEST_PULSE");
    return up && std::string(up) == "1";
}

// Plays a file into the harness's virtual microphone; returns the player's pid.
pid_t playIntoVirtualMic(const std::filesystem::path& file)
{
    std::string path = file.string();
    char* argv[] = {const_cast<char*>("paplay"), const_cast<char*>("-d"), const_cast<char*>("vmic_sink"),
                    path.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, "paplay", nullptr, nullptr, argv, environ) != 0)
        return -1;
    return pid;
}

// Record streams the audio server has open.
int openCaptureStreams()
{
    FILE* pipe = popen("pactl list short source-outputs", "r");
    if (!pipe)
        return -1;
    int lines = 0;
    for (int c; (c = fgetc(pipe)) != EOF;)
        lines += c == '\n';
    pclose(pipe);
    return lines;
}

TranscriptionError errorOf(AudioStream& stream)
{
    try {
        while (stream.next()) {
        }
    } catch (const TranscriptionError& e) {
        return e;
    }
    ADD_FAILURE() << "the stream ended without an error";
    return TranscriptionError::backend(ErrorReason::unknown);
}

} // namespace

TEST(MicSource, CapturesWhatIsPlayedIntoTheMicrophoneAt16Kilohertz)
{
    LODRA_REQUIRE(pulseUp(), "the harness's PulseAudio server with the virtual microphone");
    MicSource mic; // the default source: the harness makes "vmic" the default
    AudioStream stream = mic.start();
    const pid_t player = playIntoVirtualMic(audioFixture("speech.wav"));
    ASSERT_GT(player, 0);

    std::vector<AudioChunk> chunks;
    std::optional<Clock::time_point> playerDone;
    int status = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
        auto chunk = stream.next();
        ASSERT_TRUE(chunk) << "capture ended early";
        chunks.push_back(std::move(*chunk));
        if (!playerDone && waitpid(player, &status, WNOHANG) == player)
            playerDone = Clock::now();
        if (playerDone && Clock::now() - *playerDone > std::chrono::milliseconds(700))
            break;
    }
    ASSERT_TRUE(playerDone) << "paplay did not finish";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "paplay failed";
    mic.stop();
    EXPECT_FALSE(stream.next().has_value()) << "stop() ends the stream";

    for (const auto& c : chunks)
        ASSERT_EQ(c.sampleRate, 16000.0);
    const auto captured = joined(chunks);
    const auto played = loadSamples("speech16k.wav");
    ASSERT_GT(captured.size(), played.size());
    EXPECT_GT(bestCorrelation(envelope(captured), envelope(played)), 0.9)
        << "the captured sound follows the played speech";
}

TEST(MicSource, NoAudioServerEndsTheStreamWithAClearError)
{
    MicSource::Config config;
    config.server = "unix:/nonexistent/lodra-test/pulse/native";
    MicSource mic(config);
    AudioStream stream = mic.start();
    const auto error = errorOf(stream);
    EXPECT_EQ(error.kind(), TranscriptionError::Kind::backend);
    EXPECT_EQ(error.reason(), ErrorReason::micServerUnreachable) << error.what();
    EXPECT_FALSE(error.detail().empty());
    mic.stop(); // harmless after a failed start
}

TEST(MicSource, AMissingSourceEndsTheStreamWithAClearError)
{
    LODRA_REQUIRE(pulseUp(), "the harness's PulseAudio server");
    MicSource::Config config;
    config.device = "lodra_no_such_source";
    MicSource mic(config);
    AudioStream stream = mic.start();
    const auto error = errorOf(stream);
    EXPECT_EQ(error.kind(), TranscriptionError::Kind::backend);
    EXPECT_EQ(error.reason(), ErrorReason::micDeviceNotFound) << error.what();
    EXPECT_EQ(error.args(), std::vector<std::string>{"lodra_no_such_source"});
}

TEST(MicSource, StopIsHarmlessBeforeStartAndTwiceAndAReaderMayLeaveFirst)
{
    LODRA_REQUIRE(pulseUp(), "the harness's PulseAudio server");
    MicSource idle;
    idle.stop();

    const int others = openCaptureStreams(); // the virtual microphone's own remapping counts too
    MicSource mic;
    AudioStream stream = mic.start();
    ASSERT_TRUE(stream.next().has_value());
    EXPECT_EQ(openCaptureStreams(), others + 1);
    stream.reset(); // the reader leaves; capture stops by itself
    // The server drops the record stream once it hears of it: ask until it has.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (openCaptureStreams() != others && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(openCaptureStreams(), others) << "the record stream is closed once nobody reads it";
    mic.stop();
    mic.stop();

    AudioStream again = mic.start();
    EXPECT_THROW(while (again.next()) {}, TranscriptionError) << "a source starts once";
}

TEST(MicSource, LosingTheServerDuringCaptureEndsTheStreamWithAnError)
{
    LODRA_REQUIRE(PrivateAudioServer::available(), "the pulseaudio server program");
    PrivateAudioServer server; // one the test can take away
    ASSERT_TRUE(server.ready());

    MicSource::Config config;
    config.server = server.address();
    config.device = std::string(PrivateAudioServer::sinkName) + ".monitor";
    MicSource mic(config);
    AudioStream stream = mic.start();
    ASSERT_TRUE(stream.next().has_value()) << "capture runs";
    server.kill();

    std::stop_source giveUp;
    std::jthread timer([&](std::stop_token cancelled) {
        if (cancellableSleep(cancelled, std::chrono::seconds(10)))
            giveUp.request_stop();
    });
    try {
        while (stream.next(giveUp.get_token())) {
        }
        FAIL() << (giveUp.stop_requested() ? "the stream stayed open after the server died"
                                           : "the stream ended as if nothing went wrong");
    } catch (const TranscriptionError& e) {
        EXPECT_EQ(e.kind(), TranscriptionError::Kind::backend);
        EXPECT_TRUE(e.reason() == ErrorReason::micConnectionLost || e.reason() == ErrorReason::micInterrupted)
            << e.what();
    }
}

TEST(MicSource, AnOutputsMonitorIsNeverRecordedAsTheMicrophone)
{
    LODRA_REQUIRE(PrivateAudioServer::available(), "the pulseaudio server program");
    PrivateAudioServer server; // speakers and no microphone
    ASSERT_TRUE(server.ready());
    MicSource::Config config;
    config.server = server.address();
    {
        MicSource mic(config);
        AudioStream stream = mic.start();
        const auto error = errorOf(stream);
        EXPECT_EQ(error.reason(), ErrorReason::micNoDevice) << error.what();
        EXPECT_EQ(server.recordedSource(), "") << "nothing was recorded";
    }

    // A microphone appears, while the default source is the monitor: the
    // microphone is recorded.
    ASSERT_TRUE(server.pactl({"load-module", "module-null-source", "source_name=lodra_test_mic"}));
    ASSERT_TRUE(server.pactl({"set-default-source", std::string(PrivateAudioServer::sinkName) + ".monitor"}));
    MicSource mic(config);
    AudioStream stream = mic.start();
    ASSERT_TRUE(stream.next().has_value());
    EXPECT_EQ(server.recordedSource(), "lodra_test_mic");
    mic.stop();
}
