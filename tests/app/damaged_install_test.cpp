// The real program from an install whose modules a failed copy or a full disk
// left missing or damaged, or that mixes in a module of another build: its
// window opens, it says once, in the interface's language, which part cannot
// be used (its file's name, not where it is), what is wrong with it and that
// reinstalling helps, and it runs on (the other modules open, a quit ends it
// normally).
#include "Lodra/core/error_text.h"
#include "Lodra/core/l10n.h"
#include "support/app_process.h"
#include "support/damaged_module.h"
#include "Nerova/core/module_file.h"

#include <QFile>

#include <functional>

#include <gtest/gtest.h>

using namespace lodra;
using namespace lodra::test;
namespace fs = std::filesystem;

namespace {

const fs::path builtLibraries = LODRA_PRIVATE_LIBDIR;

// The program as a package lays it out: bin/lodra, and its libraries in
// lib/lodra, found there before the build's own. Each library is a link to
// the build's, but libnerova.so, which finds the engines' module beside its
// own file, is a copy; a module to damage is replaced in this folder only.
struct ProgramCopy {
    explicit ProgramCopy(const TempDir& dir)
        : lib(dir / "pkg" / "lib" / "lodra")
        , program(dir / "pkg" / "bin" / "lodra")
    {
        fs::create_directories(lib);
        fs::create_directories(program.parent_path());
        fs::copy_file(LODRA_BINARY, program);
        for (const auto& entry : fs::directory_iterator(builtLibraries)) {
            const fs::path name = entry.path().filename();
            if (name == "libnerova.so")
                fs::copy_file(entry.path(), lib / name);
            else
                fs::create_symlink(entry.path(), lib / name);
        }
    }
    void damage(const char* module, ModuleDamage how) const { placeDamagedModule(builtLibraries / module, lib / module, how); }
    void restore(const char* module) const
    {
        fs::remove(lib / module);
        fs::create_symlink(builtLibraries / module, lib / module);
    }

    fs::path lib;
    fs::path program;
};

struct Module {
    const char* file;
    // This module's sentence in `language` for `fault`.
    std::function<QString(const nerova::ModuleFileFault& fault, UILanguage language)> sentence;
};

const Module modules[] = {
    {"libnerova-engines.so",
     [](const nerova::ModuleFileFault& fault, UILanguage language) {
         return errorText({nerova::ErrorReason::enginesModuleUnavailable, nerova::moduleFaultArgs(fault), {}},
                          language);
     }},
    {"liblodra-audio-inputs.so",
     [](const nerova::ModuleFileFault& fault, UILanguage language) {
         return L10n::of(language).inputsModuleUnusable(fault);
     }},
    {"liblodra-playback.so",
     [](const nerova::ModuleFileFault& fault, UILanguage language) {
         return L10n::of(language).playbackModuleUnusable(fault);
     }},
};

// What the program finds wrong with `file` in `folder`: checked as it checks
// it, against the stamp of the build's own module.
nerova::ModuleFileFault faultOf(const fs::path& folder, const char* file)
{
    const std::string stamp = nerova::moduleInterfaceStamp(builtLibraries / file).value_or("");
    EXPECT_FALSE(stamp.empty()) << file;
    return nerova::moduleFileFault(folder / file, stamp).value_or(nerova::ModuleFileFault{});
}

bool mapped(qint64 pid, const char* file)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(QByteArray("/") + file);
}

} // namespace

TEST(DamagedInstall, EachMissingOrDamagedModuleIsASentenceAndTheProgramRunsOn)
{
    LODRA_REQUIRE(qEnvironmentVariableIsSet("DISPLAY"), "an X display (run under scripts/test-env.sh)");
    LODRA_REQUIRE(!runProgram("sh", {"-c", "command -v xdotool"}).isEmpty(), "xdotool");
    TempDir packageDir;
    const ProgramCopy copy(packageDir);
    int run = 0;
    for (const Module& module : modules) {
        for (const ModuleDamageCase& damage : moduleDamages()) {
            const UILanguage language = run++ % 2 == 0 ? UILanguage::en : UILanguage::zh;
            SCOPED_TRACE(std::string(module.file) + ", " + damage.name
                         + (language == UILanguage::en ? ", in English" : ", in Chinese"));
            copy.damage(module.file, damage.damage);
            const nerova::ModuleFileFault fault = faultOf(copy.lib, module.file);
            EXPECT_EQ(fault.fault, damage.fault) << fault.detail;
            const QString sentence = module.sentence(fault, language);
            EXPECT_FALSE(sentence.contains(QLatin1Char('/'))) << sentence.toStdString();
            TempDir dir;
            QProcessEnvironment env = isolatedAppEnvironment(dir);
            std::ofstream(dir / "config" / "Lodra" / "settings.json")
                << R"({"lodra.diarization": false, "lodra.window.closeAction": "background", "lodra.language": ")"
                << (language == UILanguage::en ? "en" : "zh") << R"("})";
            env.insert("LD_LIBRARY_PATH", QString::fromStdString(copy.lib.string()));

            ASSERT_TRUE(lodraWindows().isEmpty()) << "another Lodra window is already on this display";
            QProcess lodra;
            lodra.setProcessEnvironment(env);
            lodra.setProcessChannelMode(QProcess::MergedChannels);
            lodra.start(QString::fromStdString(copy.program.string()), {"-lodraSimulateDownloads", "-lodraReportToasts"});
            ASSERT_TRUE(lodra.waitForStarted());
            ProcessStopper stop{lodra};

            QString output;
            auto toldTimes = [&] {
                // (No event loop here: the output is read in when asked.)
                lodra.waitForReadyRead(50);
                output += QString::fromUtf8(lodra.readAll());
                int times = 0;
                for (const QString& line : output.split('\n')) {
                    if (line.startsWith(QStringLiteral("toast: ")) && line.contains(sentence))
                        ++times;
                }
                return times;
            };
            EXPECT_TRUE(pollFor([] { return lodraWindows().size() == 1; }, 20000)) << output.toStdString();
            ASSERT_TRUE(pollFor([&] { return toldTimes() > 0 || lodra.state() != QProcess::Running; }, 30000))
                << output.toStdString();
            ASSERT_EQ(lodra.state(), QProcess::Running) << "ended: " << output.toStdString();
            EXPECT_EQ(toldTimes(), 1) << output.toStdString();

            // The rest runs: the other modules open, the window stays.
            for (const Module& other : modules) {
                if (&other != &module)
                    EXPECT_TRUE(pollFor([&] { return mapped(lodra.processId(), other.file); }, 30000)) << other.file;
            }
            EXPECT_EQ(lodraWindows().size(), 1);

            QProcess quitter;
            quitter.setProcessEnvironment(env);
            quitter.start(QString::fromStdString(copy.program.string()), {"-lodraQuit"});
            ASSERT_TRUE(quitter.waitForFinished(15000));
            EXPECT_TRUE(lodra.waitForFinished(15000));
            EXPECT_EQ(lodra.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(lodra.exitCode(), 0);
            EXPECT_EQ(toldTimes(), 1) << "told once: " << output.toStdString();
            ASSERT_TRUE(pollFor([] { return lodraWindows().isEmpty(); }, 5000));
            copy.restore(module.file);
        }
    }
}
