// The player bar's logic over a scripted media player: toggling, the restart
// near the end, seeking with clamping, the position and length answers, and
// that a dropped player's late answers change nothing; and, over the
// program's own player module damaged, that it says it cannot play.
#include "Lodra/core/app_module.h"
#include "Lodra/records/audio_playback.h"
#include "Lodra/records/qt_media_player.h"
#include "support/damaged_module.h"
#include "support/test_env.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace lodra;

namespace {

// What one opened file saw, kept after the player is gone so that a test
// can still answer through its callbacks.
struct FakeFile {
    QUrl url;
    MediaPlayer::Callbacks callbacks;
    std::vector<std::string> calls;
    bool destroyed = false;
};

class FakePlayer final : public MediaPlayer {
public:
    explicit FakePlayer(std::shared_ptr<FakeFile> file) : file_(std::move(file)) {}
    ~FakePlayer() override { file_->destroyed = true; }
    void play() override { file_->calls.emplace_back("play"); }
    void pause() override { file_->calls.emplace_back("pause"); }
    void rewind() override { file_->calls.emplace_back("rewind"); }
    void seek(double seconds) override { file_->calls.push_back("seek " + std::to_string(seconds)); }

private:
    std::shared_ptr<FakeFile> file_;
};

class AudioPlaybackTest : public ::testing::Test {
protected:
    std::vector<std::shared_ptr<FakeFile>> files;
    AudioPlayback playback{[this](const QUrl& url, MediaPlayer::Callbacks callbacks) {
        auto file = std::make_shared<FakeFile>();
        file->url = url;
        file->callbacks = std::move(callbacks);
        files.push_back(file);
        return std::make_unique<FakePlayer>(file);
    }};

    FakeFile& loadFile(const char* path = "/tmp/a.m4a", double duration = 10.0)
    {
        playback.load(QUrl::fromLocalFile(QString::fromLatin1(path)));
        FakeFile& file = *files.back();
        if (duration > 0)
            file.callbacks.duration(duration);
        return file;
    }
};

TEST_F(AudioPlaybackTest, WithoutAPlayerToggleDoesNothingAndSeekStaysAtZero)
{
    playback.toggle();
    EXPECT_FALSE(playback.playing());
    // Duration 0: every seek lands on 0.
    playback.seek(5);
    EXPECT_EQ(playback.current(), 0.0);
    EXPECT_FALSE(playback.loaded());
}

TEST_F(AudioPlaybackTest, LoadingStartsPausedAtZeroAndLearnsTheLength)
{
    FakeFile& file = loadFile("/tmp/a.m4a", 0);
    EXPECT_TRUE(playback.loaded());
    EXPECT_EQ(file.url, QUrl::fromLocalFile(QStringLiteral("/tmp/a.m4a")));
    EXPECT_TRUE(file.calls.empty()); // not started
    EXPECT_FALSE(playback.playing());
    EXPECT_EQ(playback.duration(), 0.0);

    QSignalSpy durationSpy(&playback, &AudioPlayback::durationChanged);
    file.callbacks.duration(std::numeric_limits<double>::infinity());
    EXPECT_EQ(playback.duration(), 0.0); // never non-finite
    file.callbacks.duration(12.5);
    EXPECT_EQ(playback.duration(), 12.5);
    EXPECT_EQ(durationSpy.count(), 1);
}

TEST_F(AudioPlaybackTest, ToggleRestartsOnlyWithinTheLastFiftyMilliseconds)
{
    struct Case {
        double duration;
        double current;
        bool rewinds;
    };
    const Case cases[] = {
        {10.0, 10.0, true}, // played to the end
        {10.0, 9.96, true},
        {10.0, 9.94, false}, // continues from there
        {0.0, 3.0, false}, // length not known yet: no end check
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "duration " << c.duration << ", current " << c.current);
        FakeFile& file = loadFile("/tmp/a.m4a", c.duration);
        file.callbacks.position(c.current);
        playback.toggle();
        EXPECT_TRUE(playback.playing());
        const std::vector<std::string> expected = c.rewinds ? std::vector<std::string>{"rewind", "play"}
                                                            : std::vector<std::string>{"play"};
        EXPECT_EQ(file.calls, expected);
        EXPECT_EQ(playback.current(), c.rewinds ? 0.0 : c.current);

        playback.toggle();
        EXPECT_FALSE(playback.playing());
        EXPECT_EQ(file.calls.back(), "pause");
    }
}

TEST_F(AudioPlaybackTest, SeekClampsToTheFileAndKeepsPlayingAsItWas)
{
    FakeFile& file = loadFile("/tmp/a.m4a", 10.0);
    playback.toggle();
    struct Case {
        double to;
        double expected;
    };
    for (const Case c : {Case{-3, 0}, Case{4.25, 4.25}, Case{99, 10}, Case{10, 10}}) {
        file.calls.clear();
        playback.seek(c.to);
        EXPECT_EQ(playback.current(), c.expected) << c.to;
        EXPECT_EQ(file.calls, std::vector<std::string>{"seek " + std::to_string(c.expected)}) << c.to;
        EXPECT_TRUE(playback.playing());
    }
    file.calls.clear();
    playback.seek(std::nan(""));
    EXPECT_TRUE(file.calls.empty());
    EXPECT_EQ(playback.current(), 10.0);
}

TEST_F(AudioPlaybackTest, PositionAndEndAnswers)
{
    FakeFile& file = loadFile();
    playback.toggle();
    file.callbacks.position(2.5);
    EXPECT_EQ(playback.current(), 2.5);
    file.callbacks.position(-0.2); // a clock a little before the start
    EXPECT_EQ(playback.current(), 0.0);
    file.callbacks.position(3.0);
    file.callbacks.position(std::nan("")); // ignored
    EXPECT_EQ(playback.current(), 3.0);

    file.callbacks.position(10.0);
    file.callbacks.ended();
    EXPECT_FALSE(playback.playing());
    EXPECT_EQ(playback.current(), 10.0); // stays at the end
    // Playing again starts over and shows 0 at once.
    playback.toggle();
    EXPECT_EQ(playback.current(), 0.0);
    EXPECT_TRUE(playback.playing());
}

// A video whose picture outlasts its sound: the player claims the container's
// length but plays the sound and ends with it. The record's length (its
// sound's) is then the bar's: total, seek range and end.
TEST_F(AudioPlaybackTest, AClaimPastTheRecordsSoundGoesByTheSound)
{
    struct Case {
        const char* name;
        double claimed;
        double sound;
        double duration;
    };
    const Case cases[] = {
        {"a picture two seconds longer", 15.0, 13.0, 13.0},
        {"the sound not known", 15.0, 0.0, 15.0},
        {"a container that rounds to the record's length", 13.4, 13.0, 13.4},
        {"an encoder's padding the record keeps", 11.52, 12.0, 11.52},
        {"a claim shorter than the record", 1.0, 2.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        playback.setSoundLength(c.sound);
        loadFile("/tmp/v.mp4", c.claimed);
        EXPECT_EQ(playback.duration(), c.duration);
        EXPECT_EQ(playback.timeText(playback.duration()), playbackTimeText(c.duration));
        playback.seek(99);
        EXPECT_EQ(playback.current(), c.duration);
    }

    // Told after the player's answer (the bar's binding), and played to the
    // end: the player's end position (the container's) stops at the sound's.
    playback.setSoundLength(0);
    FakeFile& file = loadFile("/tmp/v.mp4", 15.0);
    EXPECT_EQ(playback.duration(), 15.0);
    playback.setSoundLength(13.0);
    EXPECT_EQ(playback.duration(), 13.0);
    playback.toggle();
    file.callbacks.position(12.9);
    EXPECT_EQ(playback.current(), 12.9);
    file.callbacks.position(13.3); // the sound's last, rounded away
    EXPECT_EQ(playback.current(), 13.0);
    EXPECT_TRUE(playback.playing());
    file.callbacks.position(15.0);
    file.callbacks.ended();
    EXPECT_FALSE(playback.playing());
    EXPECT_EQ(playback.current(), 13.0);
    EXPECT_EQ(playback.timeText(playback.current()), QStringLiteral("00:13"));
    // Playing again starts over.
    file.calls.clear();
    playback.toggle();
    EXPECT_EQ(file.calls, (std::vector<std::string>{"rewind", "play"}));

    // A file that plays on past the sound's rounded length (it changed since
    // the record was made) is ended there by the bar.
    file.calls.clear();
    file.callbacks.position(13.6);
    EXPECT_FALSE(playback.playing());
    EXPECT_EQ(file.calls, std::vector<std::string>{"pause"});
    EXPECT_EQ(playback.current(), 13.0);
    // Stopping keeps the bar's sound length for the next file.
    playback.stop();
    EXPECT_EQ(playback.soundLength(), 13.0);
    EXPECT_EQ(playback.duration(), 0.0);
}

TEST_F(AudioPlaybackTest, AnotherFileOrStopDropsThePlayerAndIgnoresItsLateAnswers)
{
    FakeFile& first = loadFile("/tmp/first.m4a", 0);
    playback.toggle();
    first.callbacks.position(4.0);

    FakeFile& second = loadFile("/tmp/second.m4a", 0);
    EXPECT_TRUE(first.destroyed);
    EXPECT_EQ(first.calls.back(), "pause");
    EXPECT_FALSE(playback.playing());
    EXPECT_EQ(playback.current(), 0.0);
    EXPECT_EQ(playback.duration(), 0.0);

    // The first file's answers arrive late: they are not the second's.
    first.callbacks.duration(30.0);
    first.callbacks.position(5.0);
    first.callbacks.ended();
    EXPECT_EQ(playback.duration(), 0.0);
    EXPECT_EQ(playback.current(), 0.0);
    second.callbacks.duration(7.0);
    EXPECT_EQ(playback.duration(), 7.0);

    playback.toggle();
    second.callbacks.position(1.5);
    playback.stop();
    EXPECT_TRUE(second.destroyed);
    EXPECT_FALSE(playback.loaded());
    EXPECT_FALSE(playback.playing());
    EXPECT_EQ(playback.current(), 0.0);
    EXPECT_EQ(playback.duration(), 0.0);
    second.callbacks.position(2.0);
    second.callbacks.duration(7.0);
    EXPECT_EQ(playback.current(), 0.0);
    EXPECT_EQ(playback.duration(), 0.0);
    playback.toggle(); // no player any more
    EXPECT_FALSE(playback.playing());
}

TEST_F(AudioPlaybackTest, AnswersAfterThePlaybackIsGoneAreHarmless)
{
    MediaPlayer::Callbacks callbacks;
    {
        AudioPlayback shortLived([&](const QUrl&, MediaPlayer::Callbacks c) {
            callbacks = c;
            return std::make_unique<FakePlayer>(std::make_shared<FakeFile>());
        });
        shortLived.load(QUrl::fromLocalFile(QStringLiteral("/tmp/a.m4a")));
    }
    callbacks.duration(3.0);
    callbacks.position(1.0);
    callbacks.ended();
}

// The player module as a failed install leaves it (a copy in a folder of the
// test's own): there is no player, and the playback says it cannot play and
// what is wrong with the module; Play does nothing; stop (the bar going
// away) forgets it.
TEST(AudioPlaybackModule, ADamagedPlayerModuleCannotPlayAndSaysSo)
{
    lodra::test::TempDir dir;
    for (const auto& c : lodra::test::moduleDamages()) {
        SCOPED_TRACE(c.name);
        // One folder per case: a module is opened once per path.
        const std::filesystem::path module = dir / c.name / playbackModuleFile;
        lodra::test::placeDamagedModule(LODRA_PLAYBACK_MODULE, module, c.damage);
        const std::string file = module.string();
        AudioPlayback playback(qtMediaPlayerFactory(file.c_str()), nullptr, file.c_str());
        QSignalSpy told(&playback, &AudioPlayback::cannotPlayChanged);
        EXPECT_FALSE(playback.cannotPlay());
        playback.load(QUrl::fromLocalFile(QString::fromStdString((dir / "recording.m4a").string())));
        EXPECT_TRUE(playback.cannotPlay());
        EXPECT_EQ(told.count(), 1);
        const auto fault = appModuleFault(file.c_str());
        ASSERT_TRUE(fault);
        EXPECT_EQ(fault->fault, c.fault) << fault->detail;
        EXPECT_EQ(fault->file, playbackModuleFile);
        const auto worded = moduleFaultOf(playback.cannotPlayFault());
        ASSERT_TRUE(worded);
        EXPECT_EQ(worded->fault, c.fault);
        EXPECT_EQ(worded->file, playbackModuleFile);
        EXPECT_FALSE(playback.loaded());
        playback.toggle();
        EXPECT_FALSE(playback.playing());
        playback.stop();
        EXPECT_FALSE(playback.cannotPlay());
        EXPECT_TRUE(playback.cannotPlayFault().isEmpty());
    }
}

TEST(PlaybackTimeText, RoundsToWholeSecondsAndShowsHoursFromOneHourOn)
{
    struct Case {
        double seconds;
        const char* text;
    };
    const Case cases[] = {
        {0, "00:00"}, {0.49, "00:00"}, {59.5, "01:00"}, {247, "04:07"}, {3599.4, "59:59"},
        {3599.5, "1:00:00"}, {3600, "1:00:00"}, {7384, "2:03:04"}, {-2, "00:00"},
        {std::nan(""), "00:00"}, {std::numeric_limits<double>::infinity(), "00:00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(playbackTimeText(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
}

} // namespace
