// Launches the real program under the X server of the test harness.
#include "Lodra/dictation/accessibility_trust.h"
#include "Lodra/updates/folder_swap.h"
#include "support/app_process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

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
    rememberKeepRunning(dir);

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
    }, windowShowsMs)) << first.readAll().toStdString();
    const QString window = windows.front();
    const QString geometry = runProgram("xdotool", {"getwindowgeometry", window});
    EXPECT_TRUE(geometry.contains("1240x800")) << geometry.toStdString();

    // A first run: the application's folders were made the user's alone
    // before anything was put in them.
    for (const char* folder : {"Lodra", "Lodra/Records", "Lodra/Audio"})
        EXPECT_EQ(fs::status(dir / "data" / folder).permissions(), fs::perms::owner_all) << folder;

    // The socket that other launches use is for this user alone.
    const fs::path folder = dir / "run" / "Lodra";
    ASSERT_TRUE(pollFor([&] { return fs::exists(folder / "instance.sock"); }, 5000));
    EXPECT_EQ(fs::status(folder).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);

    // Close the window: the process keeps running. Then launch again: the
    // second process hands over and ends (exit code 0 only once the first
    // acknowledged the request), and the first shows its window again, where
    // the user had put it; no second window appears.
    runProgram("xdotool", {"windowmove", "--sync", window, "123", "77"});
    ASSERT_TRUE(closeLikeTheUser(window));
    ASSERT_TRUE(pollFor([] { return lodraWindows().isEmpty(); }, 5000));
    QThread::msleep(300);
    ASSERT_EQ(first.state(), QProcess::Running);
    QProcess second;
    ASSERT_TRUE(startProgram(second, binary, env));
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAll().toStdString();
    EXPECT_TRUE(pollFor([] { return lodraWindows().size() == 1; }, windowShowsMs));
    EXPECT_EQ(first.state(), QProcess::Running);
    // (A window manager places a window anew unless it names its place;
    // Qt makes a new X window for the one it shows again.)
    const QStringList shownAgain = lodraWindows();
    ASSERT_EQ(shownAgain.size(), 1);
    const QString hints = runProgram("xprop", {"-id", shownAgain.front(), "WM_NORMAL_HINTS"});
    EXPECT_TRUE(hints.contains("user specified location: 123, 77")) << hints.toStdString();

    // A launch from another session of the same user (another runtime
    // folder, the same home) finds the first through the data folder and
    // hands over as well: never two instances on one set of records.
    QProcessEnvironment otherSession = env;
    fs::create_directories(dir / "run-other");
    fs::permissions(dir / "run-other", fs::perms::owner_all, fs::perm_options::replace);
    otherSession.insert("XDG_RUNTIME_DIR", QString::fromStdString((dir / "run-other").string()));
    QProcess third;
    ASSERT_TRUE(startProgram(third, binary, otherSession));
    ASSERT_TRUE(third.waitForFinished(15000));
    EXPECT_EQ(third.exitCode(), 0) << third.readAll().toStdString();
    EXPECT_FALSE(fs::exists(dir / "run-other" / "Lodra" / "instance.sock"));
    EXPECT_EQ(lodraWindows().size(), 1);
    EXPECT_EQ(first.state(), QProcess::Running);

    // A launch that would report its first frame has none to report while
    // the first runs: it says so, fails, and leaves the first alone.
    QProcess measuring;
    measuring.setProcessEnvironment(env);
    measuring.start(binary, {"-lodraReportFirstFrame"});
    ASSERT_TRUE(measuring.waitForFinished(15000));
    EXPECT_EQ(measuring.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(measuring.readAllStandardOutput()).startsWith("first frame: not measured: Lodra is already running"));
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

TEST(LaunchTest, AFirstStartUnderAnOpenUmaskLeavesNothingOtherUsersCanWrite)
{
    LODRA_REQUIRE(qEnvironmentVariableIsSet("DISPLAY"), "an X display (run under scripts/test-env.sh)");
    LODRA_REQUIRE(!runProgram("sh", {"-c", "command -v xdotool"}).isEmpty(), "xdotool");
    const QString binary = QStringLiteral(LODRA_BINARY);

    // A first login: the home holds nothing yet, not even ~/.config or
    // ~/.local, and the session's umask gives everything to everyone.
    TempDir dir;
    const fs::path home = dir / "home";
    fs::create_directories(home);
    fs::create_directories(dir / "run");
    fs::permissions(dir / "run", fs::perms::owner_all, fs::perm_options::replace);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("XDG_CONFIG_HOME");
    env.remove("XDG_DATA_HOME");
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString((dir / "run").string()));
    env.insert("HOME", QString::fromStdString(home.string()));
    env.insert("QT_QPA_PLATFORM", "xcb");
    const auto openUmask = [] { ::umask(0); };

    ASSERT_TRUE(lodraWindows().isEmpty()) << "another Lodra window is already on this display";
    QProcess app;
    app.setChildProcessModifier(openUmask);
    ASSERT_TRUE(startProgram(app, binary, env));
    ProcessStopper stop{app};
    ASSERT_TRUE(pollFor([] { return lodraWindows().size() == 1; }, windowShowsMs)) << app.readAll().toStdString();
    // The link handler's desktop entry and the model library's folder are
    // made at the start.
    const fs::path data = home / ".local" / "share";
    ASSERT_TRUE(pollFor([&] { return fs::exists(data / "applications" / "lodra.desktop"); }, 10000));
    ASSERT_TRUE(pollFor([&] { return fs::exists(data / "Lodra" / "Models"); }, 10000));
    QProcess quitter;
    quitter.setProcessEnvironment(env);
    quitter.setChildProcessModifier(openUmask);
    quitter.start(binary, {"-lodraQuit"});
    ASSERT_TRUE(quitter.waitForFinished(15000));
    ASSERT_TRUE(app.waitForFinished(15000));

    // Every folder the program made is its user's alone, and no file may be
    // changed by anyone else; the desktop entry and the list of default
    // applications stay readable (the desktop reads them). What Qt, the
    // graphics driver and the font library cache under ~/.cache is theirs.
    std::vector<fs::path> made;
    for (const fs::path& top : {home / ".config", home / ".local", dir / "run" / "Lodra"}) {
        ASSERT_TRUE(fs::is_directory(top)) << top;
        made.push_back(top);
        for (const auto& entry : fs::recursive_directory_iterator(top))
            made.push_back(entry.path());
    }
    for (const fs::path& path : made) {
        struct stat st {};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path;
        EXPECT_EQ(st.st_mode & (S_IWGRP | S_IWOTH), 0u) << path << " mode " << std::oct << (st.st_mode & 07777);
        if (S_ISDIR(st.st_mode))
            EXPECT_EQ(st.st_mode & 07777, 0700u) << path;
        else if (path.filename() == "lodra.desktop" || path.filename() == "mimeapps.list")
            EXPECT_EQ(st.st_mode & 07777, 0644u) << path;
        else if (S_ISREG(st.st_mode))
            EXPECT_EQ(st.st_mode & 07777, 0600u) << path;
    }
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
    }, windowShowsMs)) << lodra.readAll().toStdString();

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

namespace {

// Where xdotool sees `window`, as "x,y".
QString positionOf(const QString& window)
{
    static const QRegularExpression position("Position: (-?\\d+,-?\\d+)");
    return position.match(runProgram("xdotool", {"getwindowgeometry", window})).captured(1);
}

// The one Lodra window, once there is one.
QString lodraWindow(QProcess& lodra)
{
    QStringList windows;
    if (!pollFor([&] {
            windows = lodraWindows();
            return windows.size() == 1;
        }, windowShowsMs)) {
        ADD_FAILURE() << "no window: " << lodra.readAll().toStdString();
        return {};
    }
    return windows.front();
}

void quitWithCtrlQ(const QString& window)
{
    runProgram("xdotool", {"windowfocus", "--sync", window});
    runProgram("xdotool", {"key", "--clearmodifiers", "ctrl+q"});
}

} // namespace

// However Lodra is quit, the next launch shows its window where the user
// left it; a place on a screen that is no longer there comes back on the
// screen.
TEST(LaunchTest, TheWindowComesBackWhereItWasAfterQuitAndARelaunch)
{
    LODRA_REQUIRE(qEnvironmentVariableIsSet("DISPLAY"), "an X display (run under scripts/test-env.sh)");
    LODRA_REQUIRE(!runProgram("sh", {"-c", "command -v xdotool"}).isEmpty(), "xdotool");
    const QString binary = QStringLiteral(LODRA_BINARY);
    ASSERT_TRUE(lodraWindows().isEmpty()) << "another Lodra window is already on this display";
    TempDir dir;
    const QProcessEnvironment env = isolatedAppEnvironment(dir);

    struct Way {
        const char* name;
        std::function<void(QProcess&, const QString& window)> quit;
        const char* place;
    };
    const Way ways[] = {
        {"Ctrl+Q", [](QProcess&, const QString& window) { quitWithCtrlQ(window); }, "150,60"},
        {"-lodraQuit from another launch",
         [&](QProcess&, const QString&) { runProgram(binary, {"-lodraQuit"}, env); }, "180,95"},
        {"SIGTERM (logging out)", [](QProcess& lodra, const QString&) { lodra.terminate(); }, "20,130"},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        QProcess lodra;
        ASSERT_TRUE(startProgram(lodra, binary, env));
        ProcessStopper stop{lodra};
        const QString window = lodraWindow(lodra);
        ASSERT_FALSE(window.isEmpty());
        const QStringList xy = QString::fromLatin1(way.place).split(',');
        runProgram("xdotool", {"windowmove", "--sync", window, xy[0], xy[1]});
        ASSERT_EQ(positionOf(window).toStdString(), way.place);
        way.quit(lodra, window);
        ASSERT_TRUE(lodra.waitForFinished(15000));
        EXPECT_EQ(lodra.exitCode(), 0);

        QProcess again;
        ASSERT_TRUE(startProgram(again, binary, env));
        ProcessStopper stopAgain{again};
        const QString shown = lodraWindow(again);
        ASSERT_FALSE(shown.isEmpty());
        EXPECT_EQ(positionOf(shown).toStdString(), way.place);
        EXPECT_TRUE(runProgram("xdotool", {"getwindowgeometry", shown}).contains("1240x800"));
        quitWithCtrlQ(shown);
        ASSERT_TRUE(again.waitForFinished(15000));
    }

    // Saved on a second screen that is gone (this display is 1440 x 960).
    std::ofstream(dir / "config" / "Lodra" / "settings.json")
        << R"({"lodra.diarization": false, "lodra.window.geometry": {"x": 2600, "y": 40, "width": 1240, "height": 800}})";
    QProcess lodra;
    ASSERT_TRUE(startProgram(lodra, binary, env));
    ProcessStopper stop{lodra};
    const QString window = lodraWindow(lodra);
    ASSERT_FALSE(window.isEmpty());
    const QStringList xy = positionOf(window).split(',');
    ASSERT_EQ(xy.size(), 2);
    EXPECT_GE(xy[0].toInt(), 0);
    EXPECT_LE(xy[0].toInt() + 1240, 1440);
    EXPECT_EQ(xy[1].toInt(), 40);
}

namespace {

// The first Lodra, started with "-lodraHoldQuit": asked to quit, it stops
// answering other launches and then holds its quit until the test closes
// its standard input, as a slow quit would (a decode finishing, a
// recording being written).
struct HeldQuit {
    QProcess lodra;
    std::unique_ptr<ProcessStopper> stop;

    // Starts it and waits for its window.
    bool start(const QString& binary, const QProcessEnvironment& env)
    {
        lodra.setProcessEnvironment(env);
        lodra.setProcessChannelMode(QProcess::SeparateChannels);
        lodra.start(binary, {"-lodraSimulateDownloads", "-lodraHoldQuit"});
        if (!lodra.waitForStarted())
            return false;
        stop = std::make_unique<ProcessStopper>(lodra);
        return pollFor([] { return lodraWindows().size() == 1; }, windowShowsMs);
    }
    // Asks it to quit (as another launch's -lodraQuit does) and waits until
    // its quit is held.
    bool quitAndHold(const QString& binary, const QProcessEnvironment& env)
    {
        QProcess quitter;
        quitter.setProcessEnvironment(env);
        quitter.start(binary, {"-lodraQuit"});
        if (!quitter.waitForFinished(20000) || quitter.exitCode() != 0)
            return false;
        while (!lodra.canReadLine()) {
            if (!lodra.waitForReadyRead(20000))
                return false;
        }
        return lodra.readLine().trimmed() == "quit: held until standard input ends";
    }
    // Lets its quit go on; whether it ended.
    bool release()
    {
        lodra.closeWriteChannel();
        return lodra.waitForFinished(30000) && lodra.exitCode() == 0;
    }
};

// Visible windows whose title is exactly `title`.
QStringList windowsTitled(const QString& title)
{
    return runProgram("xdotool", {"search", "--onlyvisible", "--name", "^" + QRegularExpression::escape(title) + "$"})
        .split('\n', Qt::SkipEmptyParts);
}

} // namespace

// A launch while Lodra quits slowly (its window gone, its process finishing
// its work): the launch says that Lodra is closing, waits for it to end, and
// then opens its own window, with the link it came with. Never an exit with
// status 1 and no word.
TEST(LaunchTest, ALaunchDuringASlowQuitOpensItsWindowOnceTheQuitEnds)
{
    LODRA_REQUIRE(qEnvironmentVariableIsSet("DISPLAY"), "an X display (run under scripts/test-env.sh)");
    LODRA_REQUIRE(!runProgram("sh", {"-c", "command -v xdotool"}).isEmpty(), "xdotool");
    const QString binary = QStringLiteral(LODRA_BINARY);
    struct Case {
        const char* name;
        QStringList arguments;
    };
    const Case cases[] = {
        {"a launch from the menu", {}},
        {"a sign-in callback", {"lodra://apple-auth?code=1&state=unknown"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(lodraWindows().isEmpty()) << "another Lodra window is already on this display";
        TempDir dir;
        const QProcessEnvironment env = isolatedAppEnvironment(dir);
        HeldQuit first;
        ASSERT_TRUE(first.start(binary, env)) << first.lodra.readAll().toStdString();
        ASSERT_TRUE(first.quitAndHold(binary, env)) << first.lodra.readAllStandardError().toStdString();
        // Its window went as the quit began: nothing the user does reaches
        // it while it settles.
        EXPECT_TRUE(pollFor([] { return lodraWindows().isEmpty(); }, 10000));

        QProcess second;
        second.setProcessEnvironment(env);
        second.setProcessChannelMode(QProcess::MergedChannels);
        second.start(binary, c.arguments);
        ASSERT_TRUE(second.waitForStarted());
        ProcessStopper stopSecond{second};
        // It tells the user, and waits.
        ASSERT_TRUE(pollFor([] { return windowsTitled("Lodra is closing").size() == 1; }, windowShowsMs))
            << second.readAll().toStdString();
        EXPECT_EQ(second.state(), QProcess::Running);

        // The first ends: the second runs, with its window, and the notice goes.
        ASSERT_TRUE(first.release());
        ASSERT_TRUE(pollFor([] { return lodraWindows().size() == 1; }, windowShowsMs)) << second.readAll().toStdString();
        EXPECT_TRUE(pollFor([] { return windowsTitled("Lodra is closing").isEmpty(); }, 5000));
        EXPECT_EQ(second.state(), QProcess::Running);
        // It is the running Lodra now: a later launch hands over to it.
        EXPECT_TRUE(pollFor([&] { return fs::exists(dir / "run" / "Lodra" / "instance.sock"); }, 10000));
        QProcess quitter;
        quitter.setProcessEnvironment(env);
        quitter.start(binary, {"-lodraQuit"});
        ASSERT_TRUE(quitter.waitForFinished(20000));
        EXPECT_EQ(quitter.exitCode(), 0);
        ASSERT_TRUE(second.waitForFinished(30000));
        EXPECT_EQ(second.exitCode(), 0) << second.readAll().toStdString();
    }
}

// The requests a command line makes while Lodra quits slowly: "-lodraQuit"
// finds it closing already and says so; "-lodraReportFirstFrame" paints no
// window of its own and says why where its figure would have gone. Both end
// at once, and the quitting Lodra is left to finish.
TEST(LaunchTest, CommandLineRequestsDuringASlowQuitSayWhatBecameOfThem)
{
    LODRA_REQUIRE(qEnvironmentVariableIsSet("DISPLAY"), "an X display (run under scripts/test-env.sh)");
    LODRA_REQUIRE(!runProgram("sh", {"-c", "command -v xdotool"}).isEmpty(), "xdotool");
    const QString binary = QStringLiteral(LODRA_BINARY);
    ASSERT_TRUE(lodraWindows().isEmpty()) << "another Lodra window is already on this display";
    TempDir dir;
    const QProcessEnvironment env = isolatedAppEnvironment(dir);
    HeldQuit first;
    ASSERT_TRUE(first.start(binary, env)) << first.lodra.readAll().toStdString();
    ASSERT_TRUE(first.quitAndHold(binary, env));

    struct Case {
        const char* request;
        int status;
        const char* says; // on standard output or error
    };
    const Case cases[] = {
        {"-lodraQuit", 0, "lodra: Lodra is already closing (process "},
        {"-lodraReportFirstFrame", 1, "first frame: not measured: Lodra is closing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        QProcess launch;
        launch.setProcessEnvironment(env);
        launch.setProcessChannelMode(QProcess::MergedChannels);
        launch.start(binary, {c.request});
        ASSERT_TRUE(launch.waitForFinished(20000));
        EXPECT_EQ(launch.exitCode(), c.status);
        const QString said = QString::fromUtf8(launch.readAll());
        EXPECT_TRUE(said.contains(QString::fromLatin1(c.says))) << said.toStdString();
        EXPECT_EQ(first.lodra.state(), QProcess::Running);
    }
    ASSERT_TRUE(first.release());
    EXPECT_TRUE(lodraWindows().isEmpty());
}

// A launch right after the display's last client left (a short X client,
// as a script's xdotool or xprop would be): the display is as that client
// left it, with the property it set on the root window, and the program
// reaches it and shows its window. A display that started over once its
// last client left would have dropped the property, and refused a client
// that came at that moment.
TEST(LaunchTest, ALaunchRightAfterTheDisplaysLastClientLeftShowsItsWindow)
{
    LODRA_REQUIRE(qEnvironmentVariableIsSet("DISPLAY"), "an X display (run under scripts/test-env.sh)");
    LODRA_REQUIRE(!runProgram("sh", {"-c", "command -v xdotool && command -v xprop"}).isEmpty(), "xdotool, xprop");
    const QString binary = QStringLiteral(LODRA_BINARY);
    ASSERT_TRUE(lodraWindows().isEmpty()) << "another Lodra window is already on this display";
    TempDir dir;
    const QProcessEnvironment env = isolatedAppEnvironment(dir);
    rememberKeepRunning(dir);
    const QString mark = QStringLiteral("left by a short client %1").arg(::getpid());
    runProgram("xprop", {"-root", "-f", "LODRA_TEST_MARK", "8s", "-set", "LODRA_TEST_MARK", mark});
    QProcess lodra;
    ASSERT_TRUE(startProgram(lodra, binary, env));
    ProcessStopper stop{lodra};
    ASSERT_TRUE(pollFor([&] { return lodraWindows().size() == 1 || lodra.state() != QProcess::Running; }, windowShowsMs));
    ASSERT_EQ(lodra.state(), QProcess::Running) << "ended (" << (lodra.exitStatus() == QProcess::CrashExit ? "crashed" : "exit")
                                                << " " << lodra.exitCode() << "): " << lodra.readAll().toStdString();
    EXPECT_EQ(lodraWindows().size(), 1);
    EXPECT_TRUE(runProgram("xprop", {"-root", "LODRA_TEST_MARK"}).contains(mark));
    QProcess quitter;
    quitter.setProcessEnvironment(env);
    quitter.start(binary, {"-lodraQuit"});
    ASSERT_TRUE(quitter.waitForFinished(20000));
    EXPECT_EQ(quitter.exitCode(), 0);
    EXPECT_TRUE(lodra.waitForFinished(30000));
    EXPECT_EQ(lodra.exitCode(), 0);
}

// An update's two renames were cut off by a kill: no install, the earlier
// version beside it as "lodra.old", where the launcher starts the program.
// It puts that copy back and starts again from the install's own path.
TEST(LaunchTest, AStartFromTheCopyAnInterruptedUpdateLeftPutsItBack)
{
    TempDir dir;
    QProcessEnvironment env = isolatedAppEnvironment(dir);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    const fs::path installed = dir / "opt" / "lodra";
    const fs::path aside = dir / "opt" / "lodra.old";
    const fs::path replacement = dir / "opt" / ".lodra.update" / "unpacked" / "lodra-0.3.0";
    writeProgramPackage(installed, "0.2.0", LODRA_BINARY);
    writeProgramPackage(replacement, "0.3.0", LODRA_BINARY);
    // Recorded in the data folder of the program started below.
    ASSERT_TRUE(lodra::exchangeFolders(installed, replacement, dir / "data" / "Lodra", {false, [] { return false; }}));
    ASSERT_TRUE(fs::exists(aside));

    QProcess lodra;
    ASSERT_TRUE(startProgram(lodra, QString::fromStdString((aside / "bin" / "lodra").string()), env));
    ProcessStopper stop{lodra};
    // Running, it registers itself as the handler of lodra: links: by then
    // under the install's path.
    const fs::path entry = dir / "data" / "applications" / "lodra.desktop";
    ASSERT_TRUE(pollFor([&] { return fs::exists(entry); }, 30000)) << lodra.readAll().toStdString();
    EXPECT_TRUE(fs::is_regular_file(installed / "bin" / "lodra"));
    EXPECT_TRUE(fs::is_regular_file(installed / "share" / "lodra" / "package-info"));
    EXPECT_FALSE(fs::exists(aside));
    std::ifstream in(entry);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("\nExec=" + (installed / "bin" / "lodra").string() + " %u\n"), std::string::npos) << text;

    QProcess quitter;
    quitter.setProcessEnvironment(env);
    quitter.start(QString::fromStdString((installed / "bin" / "lodra").string()), {"-lodraQuit"});
    ASSERT_TRUE(quitter.waitForFinished(15000));
    EXPECT_EQ(quitter.exitCode(), 0);
    EXPECT_TRUE(lodra.waitForFinished(15000));
    EXPECT_EQ(lodra.exitCode(), 0);
}

TEST(LaunchTest, SettingsAndModelChecksThatCannotBeReadAreSetAsideAndTheStartGoesOn)
{
    LODRA_REQUIRE(qEnvironmentVariableIsSet("DISPLAY"), "an X display (run under scripts/test-env.sh)");
    LODRA_REQUIRE(!runProgram("sh", {"-c", "command -v xdotool"}).isEmpty(), "xdotool");
    TempDir dir;
    const QProcessEnvironment env = isolatedAppEnvironment(dir);
    // A FIFO nobody writes to in place of the settings (it would hold the
    // start, and the single-instance lock, forever) and model checks nested
    // deeper than the stack could follow.
    const fs::path settings = dir / "config" / "Lodra" / "settings.json";
    fs::remove(settings);
    ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0);
    const fs::path models = dir / "data" / "Lodra" / "Models";
    fs::create_directories(models);
    std::ofstream(models / "model-checks.json") << std::string(45000, '[') << std::string(45000, ']');

    ASSERT_TRUE(lodraWindows().isEmpty()) << "another Lodra window is already on this display";
    QProcess app;
    ASSERT_TRUE(startProgram(app, QStringLiteral(LODRA_BINARY), env));
    ProcessStopper stop{app};
    ASSERT_TRUE(pollFor([] { return lodraWindows().size() == 1; }, windowShowsMs)) << app.readAll().toStdString();
    auto setAside = [](const fs::path& folder, const std::string& name) {
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.path().filename().string().starts_with(name + ".unusable-"))
                return true;
        }
        return false;
    };
    EXPECT_TRUE(setAside(settings.parent_path(), "settings.json"));
    EXPECT_TRUE(setAside(models, "model-checks.json"));
    EXPECT_EQ(app.state(), QProcess::Running);
}

// What the program has loaded by its first frame: Qt and its own libraries,
// none of the engines, the file decoding or the downloads.
const char* const notBeforeTheFirstFrame[] = {
    "libnerova-engines.so", "libwhisper.so", "libggml", "libsherpa-onnx-c-api.so", "libonnxruntime.so",
    "libpocketsphinx.so", "libsphinxbase.so", "libavformat.so", "libavcodec.so", "libswresample.so",
    "libcurl", "libgnutls.so", "libcrypto.so",
};

TEST(LaunchTest, ReportFirstFrameSaysWhenTheWindowIsPaintedAndWhatWasLoaded)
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
    const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    const auto first = QRegularExpression(QStringLiteral(
        "^first frame: \\d+ ms after the process started, \\d+ ms after main, (\\d+) shared objects loaded$"))
                           .match(lines.front());
    ASSERT_TRUE(first.hasMatch()) << out.toStdString();
    QStringList loaded;
    for (const QString& line : lines.mid(1)) {
        ASSERT_TRUE(line.startsWith(QStringLiteral("loaded: /"))) << line.toStdString();
        loaded << line.mid(8);
    }
    EXPECT_EQ(loaded.size(), first.captured(1).toInt());
    auto anyNamed = [&](const QString& name) {
        return std::any_of(loaded.begin(), loaded.end(),
                           [&](const QString& file) { return QFileInfo(file).fileName().startsWith(name); });
    };
    EXPECT_TRUE(anyNamed(QStringLiteral("libQt6Quick.so"))) << out.toStdString();
    EXPECT_TRUE(anyNamed(QStringLiteral("libnerova.so"))) << out.toStdString();
    for (const char* library : notBeforeTheFirstFrame)
        EXPECT_FALSE(anyNamed(QString::fromLatin1(library))) << library << " was loaded before the first frame";
}

TEST(LaunchTest, TheEnginesModuleOpensOnceTheWindowIsShown)
{
    LODRA_REQUIRE(qEnvironmentVariableIsSet("DISPLAY"), "an X display (run under scripts/test-env.sh)");
    TempDir dir;
    QProcess lodra;
    ASSERT_TRUE(startProgram(lodra, QStringLiteral(LODRA_BINARY), isolatedAppEnvironment(dir)));
    ProcessStopper stop{lodra};
    // Without waiting for a first use: the recognizers, the decoding and the
    // downloads are ready when the user reaches for them.
    const QString maps = QStringLiteral("/proc/%1/maps").arg(lodra.processId());
    auto mapped = [&](const char* library) {
        QFile file(maps);
        return file.open(QIODevice::ReadOnly) && file.readAll().contains(library);
    };
    EXPECT_TRUE(pollFor([&] { return mapped("/libnerova-engines.so"); }, 60000)) << lodra.readAll().toStdString();
    // The loader maps the module before the libraries it needs: on a busy
    // machine the rest may follow a moment later.
    for (const char* library : {"/libwhisper.so", "/libsherpa-onnx-c-api.so", "/libavcodec.so", "/libcurl"})
        EXPECT_TRUE(pollFor([&] { return mapped(library); }, 60000)) << library;
    EXPECT_EQ(lodra.state(), QProcess::Running);
}

TEST(AccessibilityTrustTest, AnX11DisplayWithXInput2AndXTestIsTrusted)
{
    LODRA_REQUIRE(qEnvironmentVariableIsSet("DISPLAY"), "an X display (run under scripts/test-env.sh)");
    // Xvfb offers XInput2 2.2+ and XTest.
    EXPECT_TRUE(lodra::X11AccessibilityTrust::probeDisplay(nullptr));
    EXPECT_FALSE(lodra::X11AccessibilityTrust::probeDisplay(":987654"));
}
