// Launches the real program under the X server of the test harness.
#include "Lodra/dictation/accessibility_trust.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <fstream>

#include <X11/Xlib.h>

using lodra::test::TempDir;
namespace fs = std::filesystem;

namespace {

QString run(const QString& program, const QStringList& args, int timeoutMs = 10000)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Visible top-level windows titled exactly "Lodra".
QStringList lodraWindows()
{
    const QString out = run("xdotool", {"search", "--onlyvisible", "--name", "^Lodra$"});
    return out.split('\n', Qt::SkipEmptyParts);
}

// What a window manager does when the user clicks the close button: a
// WM_DELETE_WINDOW message to the window.
bool closeLikeTheUser(const QString& windowId)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = windowId.toULong();
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(display, event.xclient.window, False, NoEventMask, &event) != 0;
    XFlush(display);
    XCloseDisplay(display);
    return sent;
}

template <class Pred>
bool waitFor(Pred pred, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; waited += 100) {
        if (pred())
            return true;
        QThread::msleep(100);
    }
    return pred();
}

} // namespace

TEST(LaunchTest, WindowAppearsAndASecondLaunchReachesTheFirstInstance)
{
    LODRA_REQUIRE(qEnvironmentVariableIsSet("DISPLAY"), "an X display (run under scripts/test-env.sh)");
    LODRA_REQUIRE(!run("sh", {"-c", "command -v xdotool"}).isEmpty(), "xdotool");
    const QString binary = QStringLiteral(LODRA_BINARY);

    TempDir dir;
    fs::create_directories(dir / "config" / "Lodra");
    fs::create_directories(dir / "run");
    fs::permissions(dir / "run", fs::perms::owner_all, fs::perm_options::replace);
    // Nothing may reach the network: no diarization download at start-up, and
    // downloads are simulated anyway.
    std::ofstream(dir / "config" / "Lodra" / "settings.json") << R"({"lodra.diarization": false})";

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", QString::fromStdString((dir / "config").string()));
    env.insert("XDG_DATA_HOME", QString::fromStdString((dir / "data").string()));
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString((dir / "run").string()));
    env.insert("HOME", QString::fromStdString(dir.path().string()));
    env.remove("QT_QPA_PLATFORM");
    env.insert("QT_QPA_PLATFORM", "xcb");

    ASSERT_TRUE(lodraWindows().isEmpty()) << "another Lodra window is already on this display";
    QProcess first;
    first.setProcessEnvironment(env);
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(binary, {"-lodraSimulateDownloads"});
    ASSERT_TRUE(first.waitForStarted());
    struct Stop {
        QProcess& p;
        ~Stop()
        {
            p.terminate();
            if (!p.waitForFinished(5000)) {
                p.kill();
                p.waitForFinished();
            }
        }
    } stop{first};

    // Keep the list that passed the check: xdotool can miss a visible window
    // on a later call while the window is still settling.
    QStringList windows;
    ASSERT_TRUE(waitFor([&] {
        windows = lodraWindows();
        return windows.size() == 1;
    }, 20000)) << first.readAll().toStdString();
    const QString window = windows.front();
    const QString geometry = run("xdotool", {"getwindowgeometry", window});
    EXPECT_TRUE(geometry.contains("1240x800")) << geometry.toStdString();

    // The socket that other launches use is for this user alone.
    const fs::path folder = dir / "run" / "Lodra";
    ASSERT_TRUE(waitFor([&] { return fs::exists(folder / "instance.sock"); }, 5000));
    EXPECT_EQ(fs::status(folder).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);

    // Close the window: the process keeps running. Then launch again: the
    // second process hands over and ends (exit code 0 only once the first
    // acknowledged the request), and the first shows its window again; no
    // second window appears.
    ASSERT_TRUE(closeLikeTheUser(window));
    ASSERT_TRUE(waitFor([] { return lodraWindows().isEmpty(); }, 5000));
    QThread::msleep(300);
    ASSERT_EQ(first.state(), QProcess::Running);
    QProcess second;
    second.setProcessEnvironment(env);
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(binary, {"-lodraSimulateDownloads"});
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAll().toStdString();
    EXPECT_TRUE(waitFor([] { return lodraWindows().size() == 1; }, 5000));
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

TEST(AccessibilityTrustTest, AnX11DisplayWithXInput2AndXTestIsTrusted)
{
    LODRA_REQUIRE(qEnvironmentVariableIsSet("DISPLAY"), "an X display (run under scripts/test-env.sh)");
    // Xvfb offers XInput2 2.2+ and XTest.
    EXPECT_TRUE(lodra::X11AccessibilityTrust::probeDisplay(nullptr));
    EXPECT_FALSE(lodra::X11AccessibilityTrust::probeDisplay(":987654"));
}
