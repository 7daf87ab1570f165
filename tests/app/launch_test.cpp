// Launches the real program under the X server of the test harness.
#include "Lodra/dictation/accessibility_trust.h"
#include "support/app_process.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <fstream>

#include <gtest/gtest.h>

using namespace lodra::test;
namespace fs = std::filesystem;

TEST(LaunchTest, WindowAppearsAndASecondLaunchReachesTheFirstInstance)
{
    LODRA_REQUIRE(qEnvironmentVariableIsSet("DISPLAY"), "an X display (run under scripts/test-env.sh)");
    LODRA_REQUIRE(!runProgram("sh", {"-c", "command -v xdotool"}).isEmpty(), "xdotool");
    const QString binary = QStringLiteral(LODRA_BINARY);

    TempDir dir;
    const QProcessEnvironment env = isolatedAppEnvironment(dir);
    // The user already answered that Lodra keeps running when its window
    // closes (there is no tray here to keep it).
    std::ofstream(dir / "config" / "Lodra" / "settings.json")
        << R"({"lodra.diarization": false, "lodra.window.closeAction": "background"})";

    ASSERT_TRUE(lodraWindows().isEmpty()) << "another Lodra window is already on this display";
    QProcess first;
    ASSERT_TRUE(startProgram(first, binary, env));
    ProcessStopper stop{first};

    // Keep the list that passed the check: xdotool can miss a visible window
    // on a later call while the window is still settling.
    QStringList windows;
    ASSERT_TRUE(pollFor([&] {
        windows = lodraWindows();
        return windows.size() == 1;
    }, 20000)) << first.readAll().toStdString();
    const QString window = windows.front();
    const QString geometry = runProgram("xdotool", {"getwindowgeometry", window});
    EXPECT_TRUE(geometry.contains("1240x800")) << geometry.toStdString();

    // The socket that other launches use is for this user alone.
    const fs::path folder = dir / "run" / "Lodra";
    ASSERT_TRUE(pollFor([&] { return fs::exists(folder / "instance.sock"); }, 5000));
    EXPECT_EQ(fs::status(folder).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);

    // Close the window: the process keeps running. Then launch again: the
    // second process hands over and ends (exit code 0 only once the first
    // acknowledged the request), and the first shows its window again; no
    // second window appears.
    ASSERT_TRUE(closeLikeTheUser(window));
    ASSERT_TRUE(pollFor([] { return lodraWindows().isEmpty(); }, 5000));
    QThread::msleep(300);
    ASSERT_EQ(first.state(), QProcess::Running);
    QProcess second;
    ASSERT_TRUE(startProgram(second, binary, env));
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAll().toStdString();
    EXPECT_TRUE(pollFor([] { return lodraWindows().size() == 1; }, 5000));
    EXPECT_EQ(first.state(), QProcess::Running);

    // "-lodraQuit" ends the running instance; SIGTERM would too.
    QProcess quitter;
    quitter.setProcessEnvironment(env);
    quitter.start(binary, {"-lodraQuit"});
    ASSERT_TRUE(quitter.waitForFinished(15000));
    EXPECT_EQ(quitter.exitCode(), 0);
    EXPECT_TRUE(first.waitForFinished(10000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
}

TEST(LaunchTest, WithoutATrayClosingAsksFirstAndCtrlQQuits)
{
    LODRA_REQUIRE(qEnvironmentVariableIsSet("DISPLAY"), "an X display (run under scripts/test-env.sh)");
    LODRA_REQUIRE(!runProgram("sh", {"-c", "command -v xdotool"}).isEmpty(), "xdotool");
    TempDir dir;
    ASSERT_TRUE(lodraWindows().isEmpty()) << "another Lodra window is already on this display";
    QProcess lodra;
    ASSERT_TRUE(startProgram(lodra, QStringLiteral(LODRA_BINARY), isolatedAppEnvironment(dir)));
    ProcessStopper stop{lodra};
    QStringList windows;
    ASSERT_TRUE(pollFor([&] {
        windows = lodraWindows();
        return windows.size() == 1;
    }, 20000)) << lodra.readAll().toStdString();

    // No tray on this display: the close button leaves the window up (it
    // asks whether to keep running), and the process runs on.
    ASSERT_TRUE(closeLikeTheUser(windows.front()));
    QThread::msleep(500);
    EXPECT_EQ(lodraWindows().size(), 1);
    ASSERT_EQ(lodra.state(), QProcess::Running);

    // Ctrl+Q in the window ends the process, normally.
    runProgram("xdotool", {"windowfocus", "--sync", windows.front()});
    runProgram("xdotool", {"key", "--clearmodifiers", "ctrl+q"});
    ASSERT_TRUE(lodra.waitForFinished(20000)) << "Ctrl+Q did not end the program";
    EXPECT_EQ(lodra.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(lodra.exitCode(), 0);
}

TEST(LaunchTest, ReportFirstFrameSaysWhenTheWindowIsPaintedAndEnds)
{
    LODRA_REQUIRE(qEnvironmentVariableIsSet("DISPLAY"), "an X display (run under scripts/test-env.sh)");
    TempDir dir;
    QProcess lodra;
    lodra.setProcessEnvironment(isolatedAppEnvironment(dir));
    lodra.start(QStringLiteral(LODRA_BINARY), {"-lodraReportFirstFrame"});
    ProcessStopper stop{lodra};
    // It quits by itself once the frame is on screen (a quit asked from the
    // render thread once waited for the GUI thread, which waited for it).
    ASSERT_TRUE(lodra.waitForFinished(60000)) << "still running a minute later";
    EXPECT_EQ(lodra.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(lodra.exitCode(), 0);
    const QString out = QString::fromUtf8(lodra.readAllStandardOutput());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^first frame: \\d+ ms after the process started, \\d+ ms after main\n$"))
                    .match(out)
                    .hasMatch())
        << out.toStdString();
}

TEST(AccessibilityTrustTest, AnX11DisplayWithXInput2AndXTestIsTrusted)
{
    LODRA_REQUIRE(qEnvironmentVariableIsSet("DISPLAY"), "an X display (run under scripts/test-env.sh)");
    // Xvfb offers XInput2 2.2+ and XTest.
    EXPECT_TRUE(lodra::X11AccessibilityTrust::probeDisplay(nullptr));
    EXPECT_FALSE(lodra::X11AccessibilityTrust::probeDisplay(":987654"));
}
