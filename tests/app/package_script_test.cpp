// The steps of scripts/package.sh that meet the user's files and the
// desktop: bundling models, and the launcher and desktop entry, the latter
// with the real program after an update was cut off midway.
#include "Lodra/updates/folder_swap.h"
#include "support/app_process.h"

#include <fstream>
#include <functional>
#include <iterator>
#include <tuple>

#include <gtest/gtest.h>

using namespace lodra;
using namespace lodra::test;
namespace fs = std::filesystem;

namespace {

struct ScriptRun {
    int exitCode = -1;
    std::string output;
};

// Runs `command` in bash with the package steps loaded; "$1"... are `args`.
ScriptRun runSteps(const QString& command, const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("bash"),
            QStringList{QStringLiteral("-c"), QStringLiteral(". \"$0\" && ") + command,
                        QStringLiteral(LODRA_SOURCE_DIR "/scripts/package-steps.sh")}
                + args);
    if (!p.waitForFinished(30000))
        p.kill();
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAll().toStdString()};
}

QString q(const fs::path& path) { return QString::fromStdString(path.string()); }

std::string readFile(const fs::path& file)
{
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// An installed package folder of `version` with the desktop entry it ships.
void makePackage(const fs::path& folder, const std::string& version)
{
    writeProgramPackage(folder, version, LODRA_BINARY);
    fs::create_directories(folder / "share/applications");
    fs::copy_file(LODRA_SOURCE_DIR "/Lodra/app/lodra.desktop", folder / "share/applications/lodra.desktop");
}

// The program a desktop entry's Exec line starts (quoted or not; the paths
// here need no escapes).
fs::path entryProgram(const std::string& entry)
{
    const auto at = entry.find("\nExec=");
    if (at == std::string::npos)
        return {};
    const std::string value = entry.substr(at + 6, entry.find('\n', at + 1) - at - 6);
    if (value.starts_with('"'))
        return value.substr(1, value.find('"', 1) - 1);
    return value.substr(0, value.find(' '));
}

// Starts `program` as the running instance, waits until it has registered
// for lodra: links (the default in mimeapps.list comes after the entry),
// then ends it through `quitter` with -lodraQuit.
void runUntilRegistered(const fs::path& program, const fs::path& quitter, const QProcessEnvironment& env,
                        const fs::path& mimeapps)
{
    QProcess app;
    ASSERT_TRUE(startProgram(app, q(program), env));
    ProcessStopper stop{app};
    ASSERT_TRUE(pollFor([&] { return fs::exists(mimeapps); }, 30000)) << app.readAll().toStdString();
    QProcess quit;
    quit.setProcessEnvironment(env);
    quit.start(q(quitter), {"-lodraQuit"});
    ASSERT_TRUE(quit.waitForFinished(15000));
    EXPECT_EQ(quit.exitCode(), 0);
    EXPECT_TRUE(app.waitForFinished(15000));
    EXPECT_EQ(app.exitCode(), 0);
}

} // namespace

// `package.sh --models DIR` publishes what it copies: only plain files go
// in; a link, to a file or a folder, is refused and named.
TEST(PackageScript, ModelsAreBundledAsPlainFilesAndLinksAreRefused)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path& models, const fs::path& home)> prepare;
        const char* refused; // the link named, below DIR; nullptr: bundled
    };
    const std::vector<Case> cases = {
        {"in its folder",
         [](const fs::path& models, const fs::path&) {
             fs::create_directories(models / "diar-embedding");
             std::ofstream(models / "diar-embedding/model.onnx") << "weights";
         },
         nullptr},
        {"side by side",
         [](const fs::path& models, const fs::path&) { std::ofstream(models / "model.onnx") << "weights"; }, nullptr},
        {"a link to a private key",
         [](const fs::path& models, const fs::path& home) {
             fs::create_directories(models / "diar-embedding");
             fs::create_symlink(home / ".ssh/id_ed25519", models / "diar-embedding/model.onnx");
         },
         "diar-embedding/model.onnx"},
        {"in a folder that is a link",
         [](const fs::path& models, const fs::path& home) {
             fs::create_directories(home / "elsewhere");
             std::ofstream(home / "elsewhere/model.onnx") << "weights";
             fs::create_directory_symlink(home / "elsewhere", models / "diar-embedding");
         },
         "diar-embedding"},
        {"a link to nowhere",
         [](const fs::path& models, const fs::path&) { fs::create_symlink("/nonexistent/model.onnx", models / "model.onnx"); },
         "model.onnx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path models = dir / "models";
        const fs::path bundled = dir / "package/share/lodra/BundledModels";
        fs::create_directories(models);
        fs::create_directories(dir / "home/.ssh");
        std::ofstream(dir / "home/.ssh/id_ed25519") << "PRIVATE KEY";
        c.prepare(models, dir / "home");

        const ScriptRun run = runSteps(QStringLiteral("bundle_models \"$1\" \"$2\" \"$3\""),
                                 {q(models), q(bundled), QStringLiteral("diar-embedding/model.onnx")});
        const fs::path copy = bundled / "diar-embedding/model.onnx";
        if (c.refused) {
            EXPECT_NE(run.exitCode, 0);
            EXPECT_NE(run.output.find("refusing " + (models / c.refused).string() + ": it is a link"), std::string::npos)
                << run.output;
            EXPECT_FALSE(fs::exists(fs::symlink_status(copy)));
        } else {
            EXPECT_EQ(run.exitCode, 0) << run.output;
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(copy)));
            EXPECT_EQ(readFile(copy), "weights");
        }
    }
}

// The desktop entry (and so a "lodra:" link) starts the launcher, never the
// program inside the folder an update replaces: after an update was cut off
// between its two renames, the launcher starts the copy set aside, which
// puts itself back. Running, the program keeps the launcher as the handler.
TEST(PackageScript, TheDesktopEntryStartsTheLauncherWhichRecoversACutUpdate)
{
    TempDir dir;
    const fs::path prefix = dir / "local";
    QProcessEnvironment env = isolatedAppEnvironment(dir);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_DATA_HOME", q(prefix / "share"));
    const fs::path installed = prefix / "opt/lodra";
    makePackage(installed, "0.2.0");
    const ScriptRun install = runSteps(QStringLiteral("install_entry_points \"$1\" \"$2\""), {q(installed), q(prefix)});
    ASSERT_EQ(install.exitCode, 0) << install.output;
    const fs::path launcher = prefix / "bin/lodra";
    const fs::path entry = prefix / "share/applications/lodra.desktop";
    const std::string entryText = readFile(entry);
    ASSERT_NE(entryText.find("\nExec=\"" + launcher.string() + "\" %u\n"), std::string::npos) << entryText;

    const fs::path replacement = prefix / "opt/.lodra.update/unpacked/lodra-0.3.0";
    makePackage(replacement, "0.3.0");
    // Recorded in the data folder of the program the launcher starts.
    ASSERT_TRUE(exchangeFolders(installed, replacement, prefix / "share/Lodra", {false, [] { return false; }}));
    ASSERT_FALSE(fs::exists(installed));

    // What the menu entry runs (here only to end at once): the version set
    // aside is the install again.
    // The launcher also says how whisper.cpp's threads wait: OpenMP, which
    // Qt's libraries load before the program runs, waits passively (no
    // spinning) from the first start on, the put-back copy's too.
    env.remove("OMP_WAIT_POLICY");
    env.remove("GOMP_SPINCOUNT");
    QProcessEnvironment showingOpenMp = env;
    showingOpenMp.insert("OMP_DISPLAY_ENV", "VERBOSE");
    QProcess quitter;
    quitter.setProcessEnvironment(showingOpenMp);
    quitter.setProcessChannelMode(QProcess::MergedChannels);
    quitter.start(q(launcher), {"-lodraQuit"});
    ASSERT_TRUE(quitter.waitForFinished(30000));
    const QString said = QString::fromLocal8Bit(quitter.readAll());
    EXPECT_EQ(quitter.exitCode(), 0) << said.toStdString();
    EXPECT_GE(said.count("OPENMP DISPLAY ENVIRONMENT BEGIN"), 1) << said.toStdString();
    EXPECT_EQ(said.count("GOMP_SPINCOUNT = '0'"), said.count("OPENMP DISPLAY ENVIRONMENT BEGIN")) << said.toStdString();
    EXPECT_TRUE(isCompletePackage(installed));
    EXPECT_EQ(packageVersion(installed), "0.2.0");
    EXPECT_FALSE(fs::exists(installed.string() + ".old"));

    // Started from the menu, it registers as the handler of lodra: links
    // and leaves the entry on the launcher.
    ASSERT_NO_FATAL_FAILURE(runUntilRegistered(launcher, launcher, env, dir / "config/mimeapps.list"));
    EXPECT_EQ(readFile(entry), entryText);
}

// The installed program started directly (from a terminal, say: no
// LODRA_LAUNCHER) registers the launcher beside its folder all the same, so
// after an update cut off midway the menu entry still starts the launcher,
// which puts the earlier version back, rather than a program no longer
// there.
TEST(PackageScript, ADirectStartOfTheInstalledProgramKeepsTheEntryOnTheLauncher)
{
    TempDir dir;
    const fs::path prefix = dir / "local";
    QProcessEnvironment env = isolatedAppEnvironment(dir);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_DATA_HOME", q(prefix / "share"));
    env.remove("LODRA_LAUNCHER");
    const fs::path installed = prefix / "opt/lodra";
    makePackage(installed, "0.2.0");
    const ScriptRun install = runSteps(QStringLiteral("install_entry_points \"$1\" \"$2\""), {q(installed), q(prefix)});
    ASSERT_EQ(install.exitCode, 0) << install.output;
    const fs::path launcher = prefix / "bin/lodra";
    const fs::path entry = prefix / "share/applications/lodra.desktop";
    const std::string entryText = readFile(entry);
    const std::string launcherExec = "\nExec=\"" + launcher.string() + "\" %u\n";
    ASSERT_NE(entryText.find(launcherExec), std::string::npos) << entryText;

    ASSERT_NO_FATAL_FAILURE(
        runUntilRegistered(installed / "bin/lodra", installed / "bin/lodra", env, dir / "config/mimeapps.list"));
    EXPECT_EQ(readFile(entry), entryText);

    // An update cut off between its two renames; then what the menu entry
    // runs starts the version set aside, which is the install again.
    const fs::path replacement = prefix / "opt/.lodra.update/unpacked/lodra-0.3.0";
    makePackage(replacement, "0.3.0");
    ASSERT_TRUE(exchangeFolders(installed, replacement, prefix / "share/Lodra", {false, [] { return false; }}));
    ASSERT_FALSE(fs::exists(installed));
    const fs::path fromEntry = entryProgram(readFile(entry));
    EXPECT_EQ(fromEntry, launcher);
    QProcess fromMenu;
    fromMenu.setProcessEnvironment(env);
    fromMenu.setProcessChannelMode(QProcess::MergedChannels);
    fromMenu.start(q(fromEntry), {"-lodraQuit"});
    ASSERT_TRUE(fromMenu.waitForFinished(30000)) << fromMenu.errorString().toStdString();
    EXPECT_EQ(fromMenu.exitCode(), 0) << fromMenu.readAll().toStdString();
    EXPECT_TRUE(isCompletePackage(installed));
    EXPECT_EQ(packageVersion(installed), "0.2.0");
}

// Two test environments started at the same moment each get an X display of
// their own, and both are up at once.
TEST(TestEnvScript, TwoEnvironmentsStartedTogetherGetTwoDisplays)
{
    const TempDir dir;
    // Each names its display, waits for the other's (so both are up at
    // once), then asks its own server who it is.
    const QString inside = QStringLiteral(
        "echo \"$DISPLAY\" >\"$1/$2\"; "
        "for _ in $(seq 600); do [ -s \"$1/$3\" ] && break; sleep 0.05; done; "
        "[ -s \"$1/$3\" ] && xdpyinfo | grep -F \"name of display:\"");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("LODRA_IN_TEST_ENV"));
    QProcess first, second;
    for (auto [p, mine, other] : {std::tuple{&first, "a", "b"}, std::tuple{&second, "b", "a"}}) {
        p->setProcessEnvironment(env);
        p->start(QStringLiteral("bash"), {QStringLiteral(LODRA_SOURCE_DIR "/scripts/test-env.sh"), QStringLiteral("sh"),
                                          QStringLiteral("-c"), inside, QStringLiteral("sh"), q(dir.path()),
                                          QString::fromLatin1(mine), QString::fromLatin1(other)});
    }
    for (QProcess* p : {&first, &second}) {
        ASSERT_TRUE(p->waitForFinished(60000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    }
    const std::string a = readFile(dir.path() / "a"), b = readFile(dir.path() / "b");
    EXPECT_FALSE(a.empty());
    EXPECT_NE(a, b);
    EXPECT_NE(first.readAllStandardOutput().toStdString().find(a.substr(0, a.size() - 1)), std::string::npos);
}
