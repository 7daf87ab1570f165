#include "Lodra/core/error_text.h"
#include "Lodra/core/l10n.h"
#include "Nerova/core/disk_trouble.h"
#include "Nerova/engines/transcription_types.h"
#include "Nerova/models/multi_source_error.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>

using namespace lodra;
using nerova::ErrorInfo;
using nerova::ErrorReason;

namespace {

// Every reason, in declaration order: reasonName() names each one and falls
// back to "unknown" past the last.
std::vector<ErrorReason> allReasons()
{
    std::vector<ErrorReason> reasons{ErrorReason::unknown};
    for (int i = 1; nerova::reasonName(static_cast<ErrorReason>(i)) != "unknown"; ++i)
        reasons.push_back(static_cast<ErrorReason>(i));
    return reasons;
}

std::set<QString> placeholders(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("\\{(\\d|detail)\\}"));
    std::set<QString> found;
    for (auto it = pattern.globalMatch(text); it.hasNext();)
        found.insert(it.next().captured(0));
    return found;
}

} // namespace

TEST(ErrorText, EveryReasonHasItsOwnTextInBothLanguagesNamingTheSameValues)
{
    const auto reasons = allReasons();
    ASSERT_GT(reasons.size(), 60u);
    std::set<QString> seenZh, seenEn;
    const ErrorInfo sample{ErrorReason::unknown, {"ARG1", "ARG2", "ARG3"}, "DETAIL"};
    for (ErrorReason reason : reasons) {
        SCOPED_TRACE(std::string(nerova::reasonName(reason)));
        const QString zh = errorTemplate(reason, UILanguage::zh);
        const QString en = errorTemplate(reason, UILanguage::en);
        // A reason missing from the table would fall back to unknown's text.
        EXPECT_TRUE(seenZh.insert(zh).second) << zh.toStdString();
        EXPECT_TRUE(seenEn.insert(en).second) << en.toStdString();
        EXPECT_EQ(placeholders(zh), placeholders(en));
        EXPECT_FALSE(en.contains(QRegularExpression(QStringLiteral("[\\x{4e00}-\\x{9fff}]")))) << en.toStdString();
        EXPECT_TRUE(zh.contains(QRegularExpression(QStringLiteral("[\\x{4e00}-\\x{9fff}]")))) << zh.toStdString();
        for (const QString& text : {zh, en})
            EXPECT_FALSE(text.contains(QStringLiteral("Mac")) || text.contains(QStringLiteral("Apple")));

        ErrorInfo error = sample;
        error.reason = reason;
        for (UILanguage language : {UILanguage::zh, UILanguage::en}) {
            const QString shown = errorText(error, language);
            EXPECT_FALSE(shown.contains(QLatin1Char('{'))) << shown.toStdString();
            // A module's fault is worded from its arguments
            // (module_fault_text_test.cpp), its detail left to the log.
            if (reason == ErrorReason::enginesModuleUnavailable)
                continue;
            for (const QString& name : placeholders(errorTemplate(reason, language))) {
                const QString value = name == QStringLiteral("{detail}") ? QStringLiteral("DETAIL")
                                                                          : QStringLiteral("ARG") + name.mid(1, 1);
                EXPECT_TRUE(shown.contains(value)) << shown.toStdString();
            }
        }
    }
}

TEST(ErrorText, RendersArgumentsAndDetailInEachLanguage)
{
    struct Case {
        ErrorInfo error;
        const char* zh;
        const char* en;
    };
    const Case cases[] = {
        {nerova::MultiSourceError::sizeMismatch("b.bin", 3000000, 2999999).info(),
         "文件大小不符: b.bin（预期 3000000，实际 2999999）", "File size mismatch: b.bin (expected 3000000, got 2999999)"},
        {nerova::MultiSourceError::httpStatus("list org/repo", 404).info(), "下载失败 [404]: list org/repo",
         "Download failed [404]: list org/repo"},
        {nerova::MultiSourceError::allSourcesUnreachable().info(), "所有下载源均不可达，请检查网络连接后重试",
         "No download source can be reached — check your network connection and retry"},
        {{ErrorReason::decodeWatchdog, {"45"}, "no result after 45 s"}, "decode watchdog: 解码 45 s 未返回（CPU/模型卡死）",
         "decode watchdog: no result after 45 s (CPU or model stuck)"},
        {{ErrorReason::micDeviceNotFound, {"usb-mic"}, "No such entity"}, "找不到录音设备“usb-mic”",
         "Recording device “usb-mic” not found"},
        {{ErrorReason::recognizerCreationFailed, {}, "sense-voice (tokens.txt: does not exist)"},
         "sherpa-onnx recognizer 创建失败（模型文件缺失或损坏？）: sense-voice (tokens.txt: does not exist)",
         "sherpa-onnx recognizer could not be created (model files missing or damaged?): sense-voice (tokens.txt: does "
         "not exist)"},
        // Without detail, what only framed it goes too.
        {{ErrorReason::micConnectionLost, {}, ""}, "录音中断：与音频服务器的连接断开",
         "Recording stopped: the connection to the sound server was lost"},
        {{ErrorReason::httpTimedOut, {}, ""}, "网络请求超时", "The network request timed out"},
        {{ErrorReason::micStartFailed, {}, ""}, "无法开始录音", "Cannot start recording"},
        // Values go in as they are, braces and all.
        {{ErrorReason::fileCannotOpen, {"{1} {detail}.wav"}, "Input/output error"},
         "无法打开“{1} {detail}.wav”（Input/output error）", "Cannot open “{1} {detail}.wav” (Input/output error)"},
        // A missing argument stays empty rather than showing a placeholder.
        {{ErrorReason::modelIsBundled, {}, ""}, "模型“”随应用附带，不能卸载", "The model “” ships with the app and cannot be removed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(nerova::describe(c.error));
        EXPECT_EQ(errorText(c.error, UILanguage::zh), QString::fromUtf8(c.zh));
        EXPECT_EQ(errorText(c.error, UILanguage::en), QString::fromUtf8(c.en));
    }
}

TEST(ErrorText, AFileThatCannotBeReadIsNamedInASentenceOfOurOwn)
{
    // FFmpeg's words for what it made of the file stay in the log: they are
    // English in either interface, and "Invalid argument" tells nobody why.
    for (ErrorReason reason : {ErrorReason::fileUnknownFormat, ErrorReason::fileEmpty, ErrorReason::fileMissing,
                               ErrorReason::fileNoPermission, ErrorReason::fileNotMedia, ErrorReason::fileNoAudioTrack,
                               ErrorReason::fileCannotDecode}) {
        const ErrorInfo error{reason, {"notes.mp3"}, "Invalid argument"};
        for (UILanguage language : {UILanguage::zh, UILanguage::en}) {
            const QString shown = errorText(error, language);
            SCOPED_TRACE(shown.toStdString());
            EXPECT_TRUE(shown.contains(QStringLiteral("“notes.mp3”")));
            EXPECT_FALSE(shown.contains(QStringLiteral("Invalid")));
        }
    }
    EXPECT_EQ(errorText({ErrorReason::audioConverterFailed, {}, "convert failed: Invalid argument"}, UILanguage::zh),
              QStringLiteral("无法转换音频"));
}

TEST(ErrorText, AnyExceptionIsWorded)
{
    auto shown = [](std::exception_ptr error) { return errorText(error, UILanguage::en); };
    EXPECT_EQ(shown(std::make_exception_ptr(nerova::TranscriptionError::notAuthorized())),
              QStringLiteral("No permission to use the microphone or speech recognition"));
    EXPECT_EQ(shown(std::make_exception_ptr(std::runtime_error("boom"))), QStringLiteral("Something went wrong: boom"));
    const std::filesystem::filesystem_error full("cannot copy", std::make_error_code(std::errc::no_space_on_device));
    EXPECT_EQ(shown(std::make_exception_ptr(full)),
              QStringLiteral("A file operation failed: ") + L10n::en().diskCauseWords(nerova::DiskCause::noSpace));
    EXPECT_EQ(errorText(std::make_exception_ptr(42), UILanguage::zh), QStringLiteral("出错了：unknown error"));
}

// A file operation the disk refused (a model's download or install, any
// filesystem_error) is told by the disk's cause in both languages, never by
// the system's English (which goes to the log).
TEST(ErrorText, AFileOperationTheDiskRefusedIsToldByItsCause)
{
    struct Case {
        int error;
        std::optional<nerova::DiskCause> cause;
    };
    const Case cases[] = {
        {EROFS, nerova::DiskCause::readOnly},   {EIO, nerova::DiskCause::ioError},
        {ENOSPC, nerova::DiskCause::noSpace},   {EDQUOT, nerova::DiskCause::noSpace},
        {EACCES, nerova::DiskCause::noPermission}, {ENOENT, nerova::DiskCause::other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::strerror(c.error));
        const auto thrown = std::make_exception_ptr(std::filesystem::filesystem_error(
            "cannot create directories", std::filesystem::path("/data/Models/Staging"), std::error_code(c.error, std::generic_category())));
        for (const UILanguage language : {UILanguage::zh, UILanguage::en}) {
            const QString text = errorText(thrown, language);
            const QString system = QString::fromLocal8Bit(std::strerror(c.error));
            if (c.cause) {
                EXPECT_TRUE(text.endsWith(L10n::of(language).diskCauseWords(*c.cause))) << text.toStdString();
                EXPECT_FALSE(text.contains(system)) << text.toStdString();
            } else {
                EXPECT_TRUE(text.contains(system)) << "no cause: the detail stays " << text.toStdString();
            }
        }
    }
}
