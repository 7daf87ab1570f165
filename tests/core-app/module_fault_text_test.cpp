// What the user reads of a module that cannot be used: in the interface's
// language throughout, naming the module's file and nothing of where it is,
// with the path and the loader's or the system's English left to the log.
#include "Lodra/core/error_text.h"
#include "Lodra/core/l10n.h"
#include "Nerova/core/module_file.h"

#include <QRegularExpression>

#include <set>

#include <gtest/gtest.h>

using namespace lodra;
using nerova::ModuleFault;
using nerova::ModuleFileFault;

namespace {

// The three sentences of a module that cannot be used, with `fault`: the
// engines' (an error's text), the device list's and the player's.
struct Sentence {
    const char* file;
    QString (*text)(const ModuleFileFault& fault, UILanguage language);
};

const Sentence sentences[] = {
    {"libnerova-engines.so",
     [](const ModuleFileFault& fault, UILanguage language) {
         // As the error crosses from the engines' loader: the fault as
         // arguments, the path and the system's words as detail.
         const nerova::ErrorInfo error{nerova::ErrorReason::enginesModuleUnavailable, nerova::moduleFaultArgs(fault),
                                       fault.detail};
         return errorText(error, language);
     }},
    {"liblodra-audio-inputs.so",
     [](const ModuleFileFault& fault, UILanguage language) { return L10n::of(language).inputsModuleUnusable(fault); }},
    {"liblodra-playback.so",
     [](const ModuleFileFault& fault, UILanguage language) { return L10n::of(language).playbackModuleUnusable(fault); }},
};

// Every fault, in declaration order.
std::vector<ModuleFault> allFaults()
{
    std::vector<ModuleFault> faults;
    for (int i = 0; i <= static_cast<int>(nerova::lastModuleFault); ++i)
        faults.push_back(static_cast<ModuleFault>(i));
    return faults;
}

} // namespace

TEST(ModuleFaultText, EachFaultIsWordedInTheInterfaceLanguageNamingOnlyTheFile)
{
    for (const Sentence& sentence : sentences) {
        for (UILanguage language : {UILanguage::zh, UILanguage::en}) {
            std::set<QString> seen;
            for (ModuleFault kind : allFaults()) {
                const std::string folder = "/opt/lodra/lib/lodra/";
                ModuleFileFault fault{kind, sentence.file, 0, 0,
                                      folder + sentence.file + " cannot be opened: No such file or directory"};
                if (kind == ModuleFault::cutShort) {
                    fault.length = 4096;
                    fault.needed = 28094240;
                }
                const QString shown = sentence.text(fault, language);
                SCOPED_TRACE(std::string(sentence.file) + ", " + std::string(nerova::moduleFaultName(kind))
                             + (language == UILanguage::zh ? ", in Chinese: " : ", in English: ") + shown.toStdString());
                // One sentence per fault: each says what is wrong.
                EXPECT_TRUE(seen.insert(shown).second);
                EXPECT_EQ(shown.count(QString::fromLatin1(sentence.file)), 1);
                EXPECT_FALSE(shown.contains(QLatin1Char('/')));
                EXPECT_FALSE(shown.contains(QStringLiteral("No such file")));
                EXPECT_FALSE(shown.contains(QLatin1Char('{')));
                EXPECT_TRUE(shown.contains(language == UILanguage::zh ? QStringLiteral("重新安装 Lodra")
                                                                      : QStringLiteral("reinstalling Lodra")));
                QString rest = shown;
                rest.remove(QString::fromLatin1(sentence.file)).remove(QStringLiteral("Lodra"));
                const bool chinese = rest.contains(QRegularExpression(QStringLiteral("[\\x{4e00}-\\x{9fff}]")));
                const bool latin = rest.contains(QRegularExpression(QStringLiteral("[A-Za-z]")));
                if (language == UILanguage::zh) {
                    // No English left inside the Chinese sentence.
                    EXPECT_TRUE(chinese);
                    EXPECT_FALSE(latin);
                } else {
                    EXPECT_FALSE(chinese);
                }
                if (kind == ModuleFault::cutShort) {
                    EXPECT_TRUE(shown.contains(QStringLiteral("4096")));
                    EXPECT_TRUE(shown.contains(QStringLiteral("28094240")));
                }
            }
        }
    }
}

TEST(ModuleFaultText, AModuleOfAnotherBuildIsToldAsAnotherVersion)
{
    const ModuleFileFault fault{ModuleFault::otherInterface, "libnerova-engines.so", 0, 0, "..."};
    const nerova::ErrorInfo error{nerova::ErrorReason::enginesModuleUnavailable, nerova::moduleFaultArgs(fault),
                                  "/usr/lib/lodra/libnerova-engines.so was built against another interface"};
    EXPECT_EQ(errorText(error, UILanguage::en),
              QStringLiteral("Lodra's engine components could not be loaded (libnerova-engines.so is from another "
                             "version of Lodra), so speech recognition is unavailable; reinstalling Lodra should fix "
                             "this"));
    EXPECT_EQ(errorText(error, UILanguage::zh),
              QStringLiteral("无法加载 Lodra 的引擎组件（libnerova-engines.so 来自另一个版本的 Lodra），语音识别不可用；"
                             "重新安装 Lodra 应可解决"));
    const ModuleFileFault cut{ModuleFault::cutShort, "liblodra-playback.so", 4096, 28094240, "..."};
    EXPECT_EQ(L10n::zh().playbackModuleUnusable(cut),
              QStringLiteral("Lodra 的播放组件无法使用（liblodra-playback.so 不完整，只有 4096 字节，应有 28094240 "
                             "字节），无法播放录音；重新安装 Lodra 应可解决"));
    // An error without the fault's values (from an older trial process, say)
    // drops the detail rather than show the log's English.
    const nerova::ErrorInfo bare{nerova::ErrorReason::enginesModuleUnavailable, {}, "libnerova-engines.so: oops"};
    EXPECT_EQ(errorText(bare, UILanguage::zh), QStringLiteral("无法加载 Lodra 的引擎组件，语音识别不可用；重新安装 Lodra 应可解决"));
}
