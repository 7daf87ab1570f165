#pragma once
// What every error of the package carries across to the application: a
// reason (what happened), the values the application's text for that reason
// names (a file, a status, a size), and technical detail in English for logs
// (file names, library codes, the library's own wording). The package holds
// no text the user reads; the application words each reason.
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nerova {

// Each reason lists the arguments its errors carry, in order; "detail" says
// what the detail holds when the application shows it.
enum class ErrorReason {
    unknown, // detail: the exception's own text
    fileSystem, // detail: the file system's text and paths
    diskFull, // a write the disk had no room for. args: the file's name; detail: the step and the system's text

    // TranscriptionError without a reason of its own.
    notAuthorized,
    unavailable,

    // The engines' module (native_engines.h) cannot be used. args: the
    // module's fault (moduleFaultArgs, module_file.h: its file name, the
    // fault, for a file cut short the two lengths); detail: the path and the
    // loader's or the system's text, for logs.
    enginesModuleUnavailable,

    // The system recognizer (PocketSphinx).
    systemRecognizerInvalidConfig,
    systemRecognizerModelMissing,
    systemRecognizerGrammarFailed,
    systemRecognitionStartFailed,
    systemRecognitionProcessFailed,
    systemRecognitionEndFailed,

    // Microphone capture (PulseAudio). detail: libpulse's text.
    micAlreadyStarted,
    micClientFailed,
    micServerUnreachable,
    micStartFailed,
    micNoDevice,
    micDeviceNotFound, // args: device name
    micConnectionLost,
    micInterrupted,

    // Audio and video files (FFmpeg). args: the file's name; detail: FFmpeg's
    // or the system's text (for logs: the application words each reason).
    fileCannotOpen, // an error of the system's that none of the reasons below names
    fileNotMedia, // not a file of sound or pictures: a folder, a FIFO, a device, a playlist or list of other files
    fileCannotRead,
    fileNoAudioTrack,
    fileCannotDecode,
    fileTruncated, // args: the file's name, the length read, the length it declares (m:ss.s)
    fileEmpty, // no sound at all: zero bytes, or a container without samples
    fileImplausibleRate, // args: the file's name, the sample rate it declares in Hz
    fileUnknownFormat, // content FFmpeg reads as no audio or video format: other data, or damaged beyond its header
    fileMissing, // gone from its path (moved, deleted, on a drive no longer there)
    fileNoPermission, // the system refuses to let us read it
    audioConverterFailed, // detail: FFmpeg's text, may be empty
    unsupportedSampleRate, // args: the rate in Hz
    audioTooLong,

    // Model file checks. detail: "<file>: <defect>".
    modelFileMissing,
    modelFileUnreadable,
    modelFileDamaged,
    modelFileInvalid,

    // Native components that could not be created. detail: the model folder
    // or file, and the check's finding when there is one.
    recognizerCreationFailed,
    punctuatorCreationFailed,
    diarizerCreationFailed,
    unrecognizedModelFolder, // detail: the folder's name
    recognizerDecodeFailed, // detail: the library's text
    diarizerFailed, // detail: the library's text

    // Whisper models and decoding. detail: the path (and the defect).
    whisperModelMissing,
    whisperModelUnreadable,
    whisperModelDamaged,
    whisperModelLoadFailed,
    whisperFolderMissing,
    whisperFolderUnreadable,
    whisperFolderEmpty,
    whisperFolderAmbiguous,
    whisperModelNotDownloaded, // args: the model's name
    whisperNoModelFolder,
    whisperStateFailed,
    whisperDecodeFailed, // detail: whisper.cpp's status code
    whisperNoCpuBackend, // detail: what was found where
    decodeWatchdog, // args: seconds waited ("45", "1.5")

    // Transport failures (libcurl). detail: libcurl's text.
    httpCannotConnect,
    httpTimedOut,
    httpTooManyRedirects,
    httpInterrupted,
    httpBodyTooLarge,
    httpInsecureRedirect, // an https request redirected to plain http
    httpOther,

    // Download failures.
    downloadVariantNotFound, // args: repository or variant
    downloadHttpStatus, // args: status, what was requested
    downloadSizeMismatch, // args: file name, expected, actual
    downloadAllSourcesUnreachable,
    downloadInvalidListing, // args: what was requested; detail: why it does not decode
    downloadUnsafeFilePath, // args: the path
    downloadRangeMismatch, // args: file name, asked start, answered start
    downloadHashMismatch, // args: file name; detail: the listed and the received SHA-256
    downloadTooManyFiles, // args: what was requested, the limit, the entries listed
    downloadTooLarge, // args: file name or variant, bytes allowed, bytes announced or received
    downloadInsufficientSpace, // args: bytes needed, bytes free; detail: the folder
    downloadNotTheFile, // args: file name; detail: what came instead (an error page)
    downloaderMissing,

    // Model library.
    modelNotInCatalog, // args: model id
    modelIsBundled, // args: model id
    modelNotInstalled, // args: model id
    modelInstallFailed, // detail: what was wrong with the staged folder
    modelTrialDecodeFailed, // detail: the library's text for the failed decode of a model's trial run
    modelDownloadEmpty, // detail: the folder that holds no model files
    modelTrialNoResult, // detail: what the trial run expected and did not get
};
inline constexpr ErrorReason lastErrorReason = ErrorReason::modelTrialNoResult;

// The reason's name ("micNoDevice"), for logs.
std::string_view reasonName(ErrorReason reason);
// The reason of a name reasonName() gives; nullopt for any other text.
std::optional<ErrorReason> reasonFromName(std::string_view name);

// The reason, arguments and detail of one error, as a value.
struct ErrorInfo {
    ErrorReason reason = ErrorReason::unknown;
    std::vector<std::string> args;
    std::string detail;

    bool operator==(const ErrorInfo&) const = default;
};

// "<reason>(<args>): <detail>", for logs.
std::string describe(const ErrorInfo& info);

// The base of the package's errors. what() is describe(info()).
class Error : public std::exception {
public:
    explicit Error(ErrorInfo info);
    Error(ErrorReason reason, std::string detail, std::vector<std::string> args = {});

    [[nodiscard]] ErrorReason reason() const noexcept { return info_.reason; }
    [[nodiscard]] const std::string& detail() const noexcept { return info_.detail; }
    [[nodiscard]] const std::vector<std::string>& args() const noexcept { return info_.args; }
    [[nodiscard]] const ErrorInfo& info() const noexcept { return info_; }
    const char* what() const noexcept override { return text_.c_str(); }

private:
    ErrorInfo info_;
    std::string text_;
};

// The information of any exception: a package error gives its own; a
// filesystem_error is fileSystem; anything else is unknown with its what()
// (or "unknown error" when it is no std::exception). Null gives unknown.
ErrorInfo errorInfo(const std::exception_ptr& error);

} // namespace nerova
