// The real program from an install whose modules or libraries a failed copy
// or a full disk left missing or damaged, or that mixes in a module of
// another build. A part the window can go without (a module, or a library
// the engines' module brings): the window opens, the program says once, in
// the interface's language, which part cannot be used (its file's name, not
// where it is), what is wrong with it and that reinstalling helps, maps
// nothing of it and runs on (the other modules open, a quit ends it
// normally). A part the program cannot start without (its application
// library and the library that comes with it): it says the same on its
// error output and ends with status 1, never with a signal.
#include "Lodra/core/error_text.h"
#include "Lodra/core/l10n.h"
#include "Lodra/core/module_fault_words.h"
#include "support/app_process.h"
#include "support/damaged_module.h"
#include "support/program_copy.h"
#include "Nerova/core/module_file.h"
#include "Nerova/core/needed_libraries.h"

#include <QFile>

#include <cctype>
#include <functional>

#include <gtest/gtest.h>

using namespace lodra;
using namespace lodra::test;
namespace fs = std::filesystem;

namespace {

const fs::path builtLibraries = LODRA_BUILT_LIBRARIES;
// The most any one step may take on a loaded two-core machine; each wait
// ends as soon as what it waits for happens.
constexpr int waitMs = 60000;

const char* const enginesModule = "libnerova-engines.so";
const char* const inputsModule = "liblodra-audio-inputs.so";
const char* const playbackModule = "liblodra-playback.so";

QString enginesSentence(const nerova::ModuleFileFault& fault, UILanguage language)
{
    return errorText({nerova::ErrorReason::enginesModuleUnavailable, nerova::moduleFaultArgs(fault), {}}, language);
}

// A CPU backend of ggml may be missing: ggml takes the best of those there.
const std::vector<ModuleDamageCase>& cpuBackendDamages()
{
    static const std::vector<ModuleDamageCase> cases = [] {
        std::vector<ModuleDamageCase> all = libraryDamages();
        std::erase_if(all, [](const ModuleDamageCase& c) { return c.damage == ModuleDamage::missing; });
        return all;
    }();
    return cases;
}

struct Part {
    const char* file;
    const std::vector<ModuleDamageCase>& (*damages)();
    // Checked against the interface stamp of the build's own (a module).
    bool stamped;
    // The module that cannot be opened without it: itself, or the one that
    // brings it; none: the program cannot start.
    const char* module;
    // Its sentence in `language` for `fault`.
    std::function<QString(const nerova::ModuleFileFault& fault, UILanguage language)> sentence;
};

std::ostream& operator<<(std::ostream& out, const Part& part)
{
    return out << part.file;
}

const Part parts[] = {
    {enginesModule, &moduleDamages, true, enginesModule, enginesSentence},
    {inputsModule, &moduleDamages, true, inputsModule,
     [](const nerova::ModuleFileFault& fault, UILanguage language) {
         return L10n::of(language).inputsModuleUnusable(fault);
     }},
    {playbackModule, &moduleDamages, true, playbackModule,
     [](const nerova::ModuleFileFault& fault, UILanguage language) {
         return L10n::of(language).playbackModuleUnusable(fault);
     }},
    // What the engines' module brings from the folder, each library there.
    {"libwhisper.so.1", &libraryDamages, false, enginesModule, enginesSentence},
    {"libggml.so.0", &libraryDamages, false, enginesModule, enginesSentence},
    {"libggml-base.so.0", &libraryDamages, false, enginesModule, enginesSentence},
    {"libsherpa-onnx-c-api.so", &libraryDamages, false, enginesModule, enginesSentence},
    {"libonnxruntime.so", &libraryDamages, false, enginesModule, enginesSentence},
    // One of ggml's CPU backends, which the module opens when Whisper runs.
    {"libggml-cpu-x64.so", &cpuBackendDamages, false, enginesModule, enginesSentence},
    // What the program itself opens.
    {"liblodra-app.so", &libraryDamages, false, nullptr,
     [](const nerova::ModuleFileFault& fault, UILanguage language) {
         return QString::fromStdString(cannotStartWords(fault, language == UILanguage::zh));
     }},
    {"libnerova.so", &libraryDamages, false, nullptr,
     [](const nerova::ModuleFileFault& fault, UILanguage language) {
         return QString::fromStdString(cannotStartWords(fault, language == UILanguage::zh));
     }},
};

// What the program finds wrong with `file` in `folder`: checked as it checks
// it, a module against the stamp of the build's own.
nerova::ModuleFileFault faultOf(const fs::path& folder, const Part& part)
{
    if (part.stamped) {
        const std::string stamp = nerova::moduleInterfaceStamp(builtLibraries / part.file).value_or("");
        EXPECT_FALSE(stamp.empty()) << part.file;
        return nerova::moduleFileFault(folder / part.file, stamp).value_or(nerova::ModuleFileFault{});
    }
    if (!fs::exists(folder / part.file))
        return {nerova::ModuleFault::missing, part.file, 0, 0, {}};
    return nerova::libraryFileFault(folder / part.file, part.file).value_or(nerova::ModuleFileFault{});
}

QByteArray maps(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/maps").arg(pid));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool mapped(qint64 pid, const char* file)
{
    return maps(pid).contains(QByteArray("/") + file);
}

class DamagedInstall : public testing::TestWithParam<Part> {};

} // namespace

TEST_P(DamagedInstall, EachMissingOrDamagedPartIsASentenceAndNeverACrash)
{
    LODRA_REQUIRE(qEnvironmentVariableIsSet("DISPLAY"), "an X display (run under scripts/test-env.sh)");
    LODRA_REQUIRE(!runProgram("sh", {"-c", "command -v xdotool"}).isEmpty(), "xdotool");
    const Part& part = GetParam();
    TempDir packageDir;
    const ProgramCopy copy(packageDir);
    int run = 0;
    for (const ModuleDamageCase& damage : part.damages()) {
        const UILanguage language = run++ % 2 == 0 ? UILanguage::en : UILanguage::zh;
        SCOPED_TRACE(std::string(part.file) + ", " + damage.name
                     + (language == UILanguage::en ? ", in English" : ", in Chinese"));
        copy.damage(part.file, damage.damage);
        const nerova::ModuleFileFault fault = faultOf(copy.lib, part);
        EXPECT_EQ(fault.fault, damage.fault) << fault.detail;
        const QString sentence = part.sentence(fault, language);
        EXPECT_FALSE(sentence.contains(QLatin1Char('/'))) << sentence.toStdString();
        EXPECT_TRUE(sentence.contains(QString::fromStdString(moduleFaultWords(fault, language == UILanguage::zh))))
            << sentence.toStdString();
        TempDir dir;
        QProcessEnvironment env = isolatedAppEnvironment(dir);
        std::ofstream(dir / "config" / "Lodra" / "settings.json")
            << R"({"lodra.diarization": false, "lodra.window.closeAction": "background", "lodra.language": ")"
            << (language == UILanguage::en ? "en" : "zh") << R"("})";
        // The package's own folder only, as a package runs.
        env.remove("LD_LIBRARY_PATH");

        ASSERT_TRUE(lodraWindows().isEmpty()) << "another Lodra window is already on this display";
        QProcess lodra;
        lodra.setProcessEnvironment(env);
        lodra.setProcessChannelMode(QProcess::MergedChannels);
        lodra.start(QString::fromStdString(copy.program.string()), {"-lodraSimulateDownloads", "-lodraReportToasts"});
        ASSERT_TRUE(lodra.waitForStarted());
        ProcessStopper stop{lodra};

        QString output;
        auto read = [&] {
            // (No event loop here: the output is read in when asked.)
            lodra.waitForReadyRead(50);
            output += QString::fromUtf8(lodra.readAll());
        };
        auto toldTimes = [&] {
            read();
            int times = 0;
            for (const QString& line : output.split('\n')) {
                if (line.startsWith(QStringLiteral("toast: ")) && line.contains(sentence))
                    ++times;
            }
            return times;
        };

        if (!part.module) {
            // It cannot start: it says why and ends, without a window.
            ASSERT_TRUE(lodra.waitForFinished(waitMs)) << "still running: " << output.toStdString();
            read();
            EXPECT_EQ(lodra.exitStatus(), QProcess::NormalExit) << output.toStdString();
            EXPECT_EQ(lodra.exitCode(), 1) << output.toStdString();
            EXPECT_EQ(output.split('\n').count(sentence), 1) << output.toStdString();
            EXPECT_TRUE(lodraWindows().isEmpty());
            copy.restore(part.file);
            continue;
        }

        EXPECT_TRUE(pollFor([] { return lodraWindows().size() == 1; }, waitMs)) << output.toStdString();
        ASSERT_TRUE(pollFor([&] { return toldTimes() > 0 || lodra.state() != QProcess::Running; }, waitMs))
            << output.toStdString();
        ASSERT_EQ(lodra.state(), QProcess::Running) << "ended (" << (lodra.exitStatus() == QProcess::CrashExit ? "crashed" : "exit")
                                                    << " " << lodra.exitCode() << "): " << output.toStdString();
        EXPECT_EQ(toldTimes(), 1) << output.toStdString();

        // The rest runs: the other modules open, the window stays; nothing
        // of the damaged file is mapped.
        for (const char* module : {enginesModule, inputsModule, playbackModule}) {
            if (std::string_view(module) != part.module)
                EXPECT_TRUE(pollFor([&] { return mapped(lodra.processId(), module); }, waitMs)) << module;
        }
        EXPECT_EQ(lodraWindows().size(), 1);
        EXPECT_FALSE(maps(lodra.processId()).contains(QByteArray::fromStdString((copy.lib / part.file).string())));

        QProcess quitter;
        quitter.setProcessEnvironment(env);
        quitter.start(QString::fromStdString(copy.program.string()), {"-lodraQuit"});
        ASSERT_TRUE(quitter.waitForFinished(waitMs));
        EXPECT_TRUE(lodra.waitForFinished(waitMs));
        EXPECT_EQ(lodra.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(lodra.exitCode(), 0);
        EXPECT_EQ(toldTimes(), 1) << "told once: " << output.toStdString();
        ASSERT_TRUE(pollFor([] { return lodraWindows().isEmpty(); }, waitMs));
        copy.restore(part.file);
    }
}

INSTANTIATE_TEST_SUITE_P(EachPart, DamagedInstall, testing::ValuesIn(parts), [](const auto& info) {
    std::string name = info.param.file;
    std::erase_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
    return name;
});
