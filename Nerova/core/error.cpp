#include "Nerova/core/error.h"

#include <filesystem>

namespace nerova {

std::string_view reasonName(ErrorReason reason)
{
    switch (reason) {
    case ErrorReason::unknown: return "unknown";
    case ErrorReason::fileSystem: return "fileSystem";
    case ErrorReason::diskFull: return "diskFull";
    case ErrorReason::notAuthorized: return "notAuthorized";
    case ErrorReason::unavailable: return "unavailable";
    case ErrorReason::enginesModuleUnavailable: return "enginesModuleUnavailable";
    case ErrorReason::systemRecognizerInvalidConfig: return "systemRecognizerInvalidConfig";
    case ErrorReason::systemRecognizerModelMissing: return "systemRecognizerModelMissing";
    case ErrorReason::systemRecognizerGrammarFailed: return "systemRecognizerGrammarFailed";
    case ErrorReason::systemRecognitionStartFailed: return "systemRecognitionStartFailed";
    case ErrorReason::systemRecognitionProcessFailed: return "systemRecognitionProcessFailed";
    case ErrorReason::systemRecognitionEndFailed: return "systemRecognitionEndFailed";
    case ErrorReason::micAlreadyStarted: return "micAlreadyStarted";
    case ErrorReason::micClientFailed: return "micClientFailed";
    case ErrorReason::micServerUnreachable: return "micServerUnreachable";
    case ErrorReason::micStartFailed: return "micStartFailed";
    case ErrorReason::micNoDevice: return "micNoDevice";
    case ErrorReason::micDeviceNotFound: return "micDeviceNotFound";
    case ErrorReason::micConnectionLost: return "micConnectionLost";
    case ErrorReason::micInterrupted: return "micInterrupted";
    case ErrorReason::fileCannotOpen: return "fileCannotOpen";
    case ErrorReason::fileNotMedia: return "fileNotMedia";
    case ErrorReason::fileCannotRead: return "fileCannotRead";
    case ErrorReason::fileNoAudioTrack: return "fileNoAudioTrack";
    case ErrorReason::fileCannotDecode: return "fileCannotDecode";
    case ErrorReason::fileTruncated: return "fileTruncated";
    case ErrorReason::fileEmpty: return "fileEmpty";
    case ErrorReason::fileImplausibleRate: return "fileImplausibleRate";
    case ErrorReason::fileUnknownFormat: return "fileUnknownFormat";
    case ErrorReason::fileMissing: return "fileMissing";
    case ErrorReason::fileNoPermission: return "fileNoPermission";
    case ErrorReason::audioConverterFailed: return "audioConverterFailed";
    case ErrorReason::unsupportedSampleRate: return "unsupportedSampleRate";
    case ErrorReason::audioTooLong: return "audioTooLong";
    case ErrorReason::modelFileMissing: return "modelFileMissing";
    case ErrorReason::modelFileUnreadable: return "modelFileUnreadable";
    case ErrorReason::modelFileDamaged: return "modelFileDamaged";
    case ErrorReason::modelFileInvalid: return "modelFileInvalid";
    case ErrorReason::recognizerCreationFailed: return "recognizerCreationFailed";
    case ErrorReason::punctuatorCreationFailed: return "punctuatorCreationFailed";
    case ErrorReason::diarizerCreationFailed: return "diarizerCreationFailed";
    case ErrorReason::unrecognizedModelFolder: return "unrecognizedModelFolder";
    case ErrorReason::whisperModelMissing: return "whisperModelMissing";
    case ErrorReason::whisperModelUnreadable: return "whisperModelUnreadable";
    case ErrorReason::whisperModelDamaged: return "whisperModelDamaged";
    case ErrorReason::whisperModelLoadFailed: return "whisperModelLoadFailed";
    case ErrorReason::whisperFolderMissing: return "whisperFolderMissing";
    case ErrorReason::whisperFolderUnreadable: return "whisperFolderUnreadable";
    case ErrorReason::whisperFolderEmpty: return "whisperFolderEmpty";
    case ErrorReason::whisperFolderAmbiguous: return "whisperFolderAmbiguous";
    case ErrorReason::whisperModelNotDownloaded: return "whisperModelNotDownloaded";
    case ErrorReason::whisperNoModelFolder: return "whisperNoModelFolder";
    case ErrorReason::whisperStateFailed: return "whisperStateFailed";
    case ErrorReason::whisperDecodeFailed: return "whisperDecodeFailed";
    case ErrorReason::whisperNoCpuBackend: return "whisperNoCpuBackend";
    case ErrorReason::decodeWatchdog: return "decodeWatchdog";
    case ErrorReason::httpCannotConnect: return "httpCannotConnect";
    case ErrorReason::httpTimedOut: return "httpTimedOut";
    case ErrorReason::httpTooManyRedirects: return "httpTooManyRedirects";
    case ErrorReason::httpInterrupted: return "httpInterrupted";
    case ErrorReason::httpBodyTooLarge: return "httpBodyTooLarge";
    case ErrorReason::httpInsecureRedirect: return "httpInsecureRedirect";
    case ErrorReason::httpOther: return "httpOther";
    case ErrorReason::downloadVariantNotFound: return "downloadVariantNotFound";
    case ErrorReason::downloadHttpStatus: return "downloadHttpStatus";
    case ErrorReason::downloadSizeMismatch: return "downloadSizeMismatch";
    case ErrorReason::downloadAllSourcesUnreachable: return "downloadAllSourcesUnreachable";
    case ErrorReason::downloadInvalidListing: return "downloadInvalidListing";
    case ErrorReason::downloadUnsafeFilePath: return "downloadUnsafeFilePath";
    case ErrorReason::downloadRangeMismatch: return "downloadRangeMismatch";
    case ErrorReason::downloadHashMismatch: return "downloadHashMismatch";
    case ErrorReason::downloadTooManyFiles: return "downloadTooManyFiles";
    case ErrorReason::downloadTooLarge: return "downloadTooLarge";
    case ErrorReason::downloadInsufficientSpace: return "downloadInsufficientSpace";
    case ErrorReason::downloadNotTheFile: return "downloadNotTheFile";
    case ErrorReason::downloaderMissing: return "downloaderMissing";
    case ErrorReason::modelNotInCatalog: return "modelNotInCatalog";
    case ErrorReason::modelIsBundled: return "modelIsBundled";
    case ErrorReason::modelNotInstalled: return "modelNotInstalled";
    case ErrorReason::modelInstallFailed: return "modelInstallFailed";
    case ErrorReason::modelTrialDecodeFailed: return "modelTrialDecodeFailed";
    case ErrorReason::modelDownloadEmpty: return "modelDownloadEmpty";
    case ErrorReason::modelTrialNoResult: return "modelTrialNoResult";
    case ErrorReason::recognizerDecodeFailed: return "recognizerDecodeFailed";
    case ErrorReason::diarizerFailed: return "diarizerFailed";
    }
    return "unknown";
}

std::optional<ErrorReason> reasonFromName(std::string_view name)
{
    constexpr int last = static_cast<int>(lastErrorReason);
    for (int i = 0; i <= last; ++i) {
        if (reasonName(static_cast<ErrorReason>(i)) == name)
            return static_cast<ErrorReason>(i);
    }
    return std::nullopt;
}

std::string describe(const ErrorInfo& info)
{
    std::string text(reasonName(info.reason));
    if (!info.args.empty()) {
        text += '(';
        for (size_t i = 0; i < info.args.size(); ++i) {
            if (i > 0)
                text += ", ";
            text += info.args[i];
        }
        text += ')';
    }
    if (!info.detail.empty())
        text += ": " + info.detail;
    return text;
}

Error::Error(ErrorInfo info)
    : info_(std::move(info))
    , text_(describe(info_))
{
}

Error::Error(ErrorReason reason, std::string detail, std::vector<std::string> args)
    : Error(ErrorInfo{reason, std::move(args), std::move(detail)})
{
}

ErrorInfo errorInfo(const std::exception_ptr& error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const Error& e) {
        return e.info();
    } catch (const std::filesystem::filesystem_error& e) {
        // The errno, where it is one, as its argument: the words of its
        // cause (the error text table).
        const std::error_code code = e.code();
        if (code && (code.category() == std::generic_category() || code.category() == std::system_category()))
            return {ErrorReason::fileSystem, {std::to_string(code.value())}, e.what()};
        return {ErrorReason::fileSystem, {}, e.what()};
    } catch (const std::exception& e) {
        return {ErrorReason::unknown, {}, e.what()};
    } catch (...) {
        return {ErrorReason::unknown, {}, "unknown error"};
    }
}

} // namespace nerova
