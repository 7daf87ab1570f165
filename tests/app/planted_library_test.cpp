// The real program started from a folder another user could have written
// to: it holds libraries named like ones the program maps (a system
// library the application needs, the program's own, the engines' ones),
// there and in the subfolders the loader tries for this processor. Each is
// a library of the tests' own whose constructor leaves a mark. The build's
// program and a package's, without a library path and with one that names
// the working folder (an empty entry): the window opens and every module
// loads, and none of the planted libraries is ever mapped or run.
#include "support/app_process.h"
#include "support/program_copy.h"

#include <QFile>

#include <optional>
#include <string>

#include <gtest/gtest.h>

using namespace lodra::test;
namespace fs = std::filesystem;

namespace {

constexpr int waitMs = 60000;

QByteArray maps(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/maps").arg(pid));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(PlantedLibraries, AProgramStartedBesideThemNeverMapsThem)
{
    LODRA_REQUIRE(qEnvironmentVariableIsSet("DISPLAY"), "an X display (run under scripts/test-env.sh)");
    LODRA_REQUIRE(!runProgram("sh", {"-c", "command -v xdotool"}).isEmpty(), "xdotool");
    TempDir dir;
    const ProgramCopy package(dir);
    const fs::path planted = dir / "planted";
    const fs::path mark = dir / "ran";
    // A system library the application needs, the program's own ones, and
    // what the engines' module brings.
    const char* const names[] = {"libXtst.so.6", "libQt6Quick.so.6", "liblodra-app.so", "libnerova.so",
                                 "libwhisper.so.1", "libonnxruntime.so"};
    for (const char* name : names) {
        for (const char* subfolder : {".", "glibc-hwcaps/x86-64-v2", "tls", "x86_64"}) {
            fs::create_directories(planted / subfolder);
            fs::copy_file(LODRA_PLANTED_LIBRARY, planted / subfolder / name);
        }
    }

    struct Program {
        const char* name;
        fs::path file;
    };
    const Program programs[] = {{"the build's program", LODRA_BINARY}, {"a package's program", package.program}};
    const std::optional<std::string> libraryPaths[] = {std::nullopt, (dir / "nothing").string() + ":"};
    for (const Program& program : programs) {
        for (const std::optional<std::string>& libraryPath : libraryPaths) {
            SCOPED_TRACE(std::string(program.name) + (libraryPath ? ", LD_LIBRARY_PATH=" + *libraryPath : ""));
            TempDir home;
            QProcessEnvironment env = isolatedAppEnvironment(home);
            rememberKeepRunning(home);
            env.insert("LODRA_PLANTED_MARK", QString::fromStdString(mark.string()));
            if (libraryPath)
                env.insert("LD_LIBRARY_PATH", QString::fromStdString(*libraryPath));
            else
                env.remove("LD_LIBRARY_PATH");

            ASSERT_TRUE(lodraWindows().isEmpty()) << "another Lodra window is already on this display";
            QProcess lodra;
            lodra.setWorkingDirectory(QString::fromStdString(planted.string()));
            ASSERT_TRUE(startProgram(lodra, QString::fromStdString(program.file.string()), env));
            ProcessStopper stop{lodra};
            const auto output = [&] { return QString::fromUtf8(lodra.readAll()).toStdString(); };
            ASSERT_TRUE(pollFor([&] { return lodraWindows().size() == 1 || lodra.state() != QProcess::Running; },
                                waitMs));
            ASSERT_EQ(lodra.state(), QProcess::Running) << "ended: " << output();
            // Every module opened: all the program maps at start is mapped.
            for (const char* module : {"libnerova-engines.so", "liblodra-audio-inputs.so", "liblodra-playback.so"}) {
                EXPECT_TRUE(pollFor([&] { return maps(lodra.processId()).contains(module); }, waitMs)) << module;
            }
            const QByteArray mapped = maps(lodra.processId());
            EXPECT_FALSE(mapped.contains(QByteArray::fromStdString(planted.string()))) << mapped.toStdString();
            EXPECT_FALSE(fs::exists(mark));

            QProcess quitter;
            quitter.setProcessEnvironment(env);
            quitter.start(QString::fromStdString(program.file.string()), {"-lodraQuit"});
            ASSERT_TRUE(quitter.waitForFinished(waitMs));
            EXPECT_TRUE(lodra.waitForFinished(waitMs));
            EXPECT_EQ(lodra.exitCode(), 0) << output();
            ASSERT_TRUE(pollFor([] { return lodraWindows().isEmpty(); }, waitMs));
        }
    }
}
