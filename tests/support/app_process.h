#pragma once
// The real program as a process of its own on the harness's X server: a home
// and runtime folder of its own, its windows as xdotool sees them, and the
// user's close button.
#include "support/test_env.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QThread>

#include <filesystem>
#include <fstream>

namespace lodra::test {

// Runs a program to its end (killed after the time is up); its output.
inline QString runProgram(const QString& program, const QStringList& args,
                          const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                          int timeoutMs = 15000)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Visible top-level windows titled exactly "Lodra".
inline QStringList lodraWindows()
{
    return runProgram("xdotool", {"search", "--onlyvisible", "--name", "^Lodra$"}).split('\n', Qt::SkipEmptyParts);
}

// The longest a started (or handed-over) program may take to show its
// window: generous, for a loaded two-core machine with a heavy test beside.
inline constexpr int windowShowsMs = 60000;

// Polls without running this process's event loop (the program under test
// is another process).
template <class Pred>
bool pollFor(Pred pred, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; waited += 100) {
        if (pred())
            return true;
        QThread::msleep(100);
    }
    return pred();
}

// What a window manager does when the user clicks the close button: a
// WM_DELETE_WINDOW message to the window.
bool closeLikeTheUser(const QString& windowId);

// An environment whose configuration, data, runtime folder and home are in
// `dir`, on the X server. Nothing may reach the network: speaker separation
// is off, so no download starts at launch.
inline QProcessEnvironment isolatedAppEnvironment(const TempDir& dir)
{
    namespace fs = std::filesystem;
    fs::create_directories(dir / "config" / "Lodra");
    fs::create_directories(dir / "run");
    fs::permissions(dir / "run", fs::perms::owner_all, fs::perm_options::replace);
    std::ofstream(dir / "config" / "Lodra" / "settings.json") << R"({"lodra.diarization": false})";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", QString::fromStdString((dir / "config").string()));
    env.insert("XDG_DATA_HOME", QString::fromStdString((dir / "data").string()));
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString((dir / "run").string()));
    env.insert("HOME", QString::fromStdString(dir.path().string()));
    env.insert("QT_QPA_PLATFORM", "xcb");
    return env;
}

// The user of `dir`'s environment already answered that Lodra keeps running
// when its window closes (a display without a tray asks that first).
inline void rememberKeepRunning(const TempDir& dir)
{
    std::ofstream(dir / "config" / "Lodra" / "settings.json")
        << R"({"lodra.diarization": false, "lodra.window.closeAction": "background"})";
}

// Starts the program at `binary` in `env` (its output and errors merged),
// simulating model downloads; whether it started.
inline bool startProgram(QProcess& process, const QString& binary, const QProcessEnvironment& env)
{
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(binary, {"-lodraSimulateDownloads"});
    return process.waitForStarted();
}

// An installed package folder of `version` holding `binary` (hard-linked
// where it can be): bin/lodra, share/lodra/package-info, and lib/lodra, a
// link to the build's private libraries, where the program finds them.
inline void writeProgramPackage(const std::filesystem::path& folder, const std::string& version, const char* binary)
{
    namespace fs = std::filesystem;
    fs::create_directories(folder / "bin");
    fs::create_directories(folder / "share" / "lodra");
    const fs::path libraries = folder / LODRA_PACKAGE_LIBRARIES;
    fs::create_directories(libraries.parent_path());
    fs::create_directory_symlink(LODRA_BUILT_LIBRARIES, libraries);
    std::ofstream(folder / "share" / "lodra" / "package-info") << "name=Lodra\nversion=" << version << "\n";
    std::error_code linkError;
    fs::create_hard_link(binary, folder / "bin" / "lodra", linkError);
    if (linkError)
        fs::copy_file(binary, folder / "bin" / "lodra");
}

// Ends a started process when it goes out of scope: asked first, killed if
// it does not end.
struct ProcessStopper {
    QProcess& process;
    explicit ProcessStopper(QProcess& p) : process(p) {}
    ProcessStopper(const ProcessStopper&) = delete;
    ProcessStopper& operator=(const ProcessStopper&) = delete;
    ~ProcessStopper()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished();
        }
    }
};

// Whether a live session's journal in `sessions` holds a transcribed line.
bool journalHasText(const std::filesystem::path& sessions);

} // namespace lodra::test
