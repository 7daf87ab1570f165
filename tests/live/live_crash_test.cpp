// A live session on the virtual microphone killed outright (SIGKILL: a
// crash, a power cut, a log-out do the same) at several points; the next
// launch lists one recovered record with every segment that was finalised
// and the audio up to within a fragment of the kill. The session runs in a
// process of its own (live_crash_driver: the application's store and the
// real engine); the last launch is the program itself.
#include "crash_driver_client.h"

#include <QDeadlineTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <iterator>

namespace lodra::test {
namespace {

TEST_F(LiveCrashTest, KilledBeforeTheFirstSegmentItsAudioComesBack)
{
    Expected expected;
    {
        Driver driver(data);
        ASSERT_TRUE(driver.waitForLine("ready"));
        driver.send("start");
        ASSERT_TRUE(driver.waitForLine("levels"));
        expected.samplesOnDisk = recordedAtLeast(data, 16000 * 2);
        ASSERT_GE(expected.samplesOnDisk, 16000 * 2);
        killNoting(driver, data, expected);
        EXPECT_TRUE(expected.finals.empty()) << "silence only";
    }
    expectRecovered(data, expected);
}

TEST_F(LiveCrashTest, KilledMidSpeechEverySegmentAndTheAudioComeBackOnceTheRecordsCanBeWritten)
{
    Expected expected;
    {
        Driver driver(data);
        ASSERT_TRUE(driver.waitForLine("ready"));
        driver.send("start");
        ASSERT_TRUE(driver.waitForLine("levels"));
        playSpeech();
        const auto heard = driver.waitForLine("heard ");
        ASSERT_TRUE(heard);
        ASSERT_TRUE(driver.waitForLine("final "));
        ASSERT_TRUE(journaled(data, 1));
        // The sentence again, and the kill halfway through it.
        const std::int64_t before = recordedAtLeast(data, std::stoll(*heard));
        QProcess player;
        player.start(QStringLiteral("paplay"), {QStringLiteral("-d"), QStringLiteral("vmic_sink"),
                                                QString::fromStdString((fixturesDir() / "audio" / "speech.wav").string())});
        expected.samplesOnDisk = recordedAtLeast(data, before + 16000);
        killNoting(driver, data, expected);
        player.waitForFinished(20000);
        ASSERT_FALSE(expected.journaled.empty());
        EXPECT_EQ(expected.journaled.front(), sentence);
    }

    // Records cannot be written (a file in the folder's place): nothing is
    // lost, nothing listed; the next launch tries again.
    fs::remove_all(data / "Records");
    std::ofstream(data / "Records") << "in the way";
    {
        Driver blocked(data);
        ASSERT_EQ(blocked.waitForLine("recovered "), "0");
        ASSERT_TRUE(blocked.waitForLine("settled"));
        EXPECT_TRUE(blocked.linesStartingWith("record ").empty());
        EXPECT_EQ(blocked.linesStartingWith("toast "),
                  std::vector<std::string>{"An unfinished live transcript could not be recovered yet (something else "
                                           "is where Lodra writes it: a folder at a file's name, or a file at a "
                                           "folder's) — it is kept and tried again at the next launch"});
        blocked.quit();
    }
    EXPECT_FALSE(sessionFile(data, ".journal").empty());
    EXPECT_FALSE(sessionFile(data, ".m4a").empty());
    fs::remove(data / "Records");
    expectRecovered(data, expected);
}

TEST_F(LiveCrashTest, KilledDuringTheLastFlushTheSessionComesBackWhole)
{
    Expected expected;
    {
        Driver driver(data, {QStringLiteral("--hold-drain")});
        ASSERT_TRUE(driver.waitForLine("ready"));
        driver.send("start");
        ASSERT_TRUE(driver.waitForLine("levels"));
        playSpeech();
        const auto heard = driver.waitForLine("heard ");
        ASSERT_TRUE(heard);
        ASSERT_TRUE(driver.waitForLine("final "));
        ASSERT_TRUE(journaled(data, 1));
        driver.send("stop");
        ASSERT_TRUE(driver.waitForLine("draining"));
        expected.samplesOnDisk = recordedAtLeast(data, std::stoll(*heard));
        killNoting(driver, data, expected);
        EXPECT_TRUE(driver.linesStartingWith("finished").empty()) << "killed before the session ended";
    }
    ASSERT_EQ(expected.journaled, std::vector<std::string>{sentence});
    expectRecovered(data, expected);
}

TEST_F(LiveCrashTest, TheProgramRecoversAJournalCutMidLineWhoseAudioIsMissing)
{
    {
        Driver driver(data);
        ASSERT_TRUE(driver.waitForLine("ready"));
        driver.send("start");
        ASSERT_TRUE(driver.waitForLine("levels"));
        playSpeech();
        ASSERT_TRUE(driver.waitForLine("final "));
        ASSERT_TRUE(journaled(data, 1));
        driver.kill();
    }
    const fs::path journal = sessionFile(data, ".journal");
    fs::remove(sessionFile(data, ".m4a"));
    std::ofstream(journal, std::ios::app) << R"({"type":"segment","time":"00:0)";

    // The program itself, as the user launches it next.
    QProcessEnvironment env = isolatedAppEnvironment(dir);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess lodra;
    ASSERT_TRUE(startProgram(lodra, QStringLiteral(LODRA_BINARY), env));
    ProcessStopper stop{lodra};
    // Its record lands in the records folder, and then the journal goes.
    ASSERT_TRUE(pollFor([&] { return !fs::exists(journal); }, waitMs)) << lodra.readAll().toStdString();
    std::vector<fs::path> records;
    for (const auto& e : fs::directory_iterator(data / "Records"))
        records.push_back(e.path());
    ASSERT_EQ(records.size(), 1u);
    std::ifstream in(records.front());
    const std::string json{std::istreambuf_iterator<char>(in), {}};
    EXPECT_NE(json.find(sentence), std::string::npos) << json;
    EXPECT_EQ(json.find("audioFile"), std::string::npos) << "no audio to attach";

    QProcess quitter;
    quitter.setProcessEnvironment(env);
    quitter.start(QStringLiteral(LODRA_BINARY), {"-lodraQuit"});
    EXPECT_TRUE(quitter.waitForFinished(15000));
    EXPECT_TRUE(lodra.waitForFinished(15000));
}

} // namespace
} // namespace lodra::test
