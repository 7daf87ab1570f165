// One real playback: an M4A like the app's kept recordings (AAC, 16 kHz,
// mono, 48 kbit/s), made with ffmpeg, played through Qt Multimedia to the
// harness's PulseAudio server.
#include "Lodra/records/audio_playback.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace lodra;
using namespace lodra::test;

namespace {

template <class Pred>
bool waitFor(Pred done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

TEST(AudioPlaybackReal, PlaysAGeneratedRecordingToItsEnd)
{
    LODRA_REQUIRE(std::getenv("LODRA_TEST_PULSE"), "a PulseAudio server (run under scripts/test-env.sh)");
    TempDir dir;
    const auto file = dir / "recording.m4a";
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "
                                "'sine=frequency=440:duration=1.6:sample_rate=16000' -ac 1 -c:a aac -b:a 48k '"
        + file.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);

    AudioPlayback playback;
    QSignalSpy positions(&playback, &AudioPlayback::currentChanged);
    playback.load(QUrl::fromLocalFile(QString::fromStdString(file.string())));
    ASSERT_TRUE(waitFor([&] { return playback.duration() > 0; }, 10'000)) << "the length never came";
    EXPECT_NEAR(playback.duration(), 1.6, 0.1);
    EXPECT_FALSE(playback.playing());

    playback.toggle();
    EXPECT_TRUE(playback.playing());
    // The position advances while it plays ...
    ASSERT_TRUE(waitFor([&] { return playback.current() > 0.3; }, 10'000)) << "the position did not move";
    // ... and the end is reached: paused, at the end.
    ASSERT_TRUE(waitFor([&] { return !playback.playing(); }, 15'000)) << "the end never came";
    EXPECT_GE(positions.count(), 3);
    EXPECT_NEAR(playback.current(), playback.duration(), 0.15);

    // Playing again starts over from the beginning.
    playback.toggle();
    EXPECT_EQ(playback.current(), 0.0);
    ASSERT_TRUE(waitFor([&] { return playback.current() > 0.2; }, 10'000));
    playback.stop();
    EXPECT_FALSE(playback.loaded());
}

TEST(AudioPlaybackReal, AFileThatIsGoneOrBrokenPlaysNothingQuietly)
{
    TempDir dir;
    const auto broken = dir / "broken.m4a";
    {
        std::FILE* f = std::fopen(broken.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fputs("not an mp4 file at all", f);
        std::fclose(f);
    }
    for (const auto& path : {dir / "missing.m4a", broken}) {
        SCOPED_TRACE(path.string());
        AudioPlayback playback;
        playback.load(QUrl::fromLocalFile(QString::fromStdString(path.string())));
        playback.toggle();
        QDeadlineTimer settle(1500);
        while (!settle.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_EQ(playback.duration(), 0.0);
        EXPECT_EQ(playback.timeText(playback.duration()), QStringLiteral("00:00"));
        playback.seek(3);
        EXPECT_EQ(playback.current(), 0.0);
        playback.stop();
    }
}

} // namespace
