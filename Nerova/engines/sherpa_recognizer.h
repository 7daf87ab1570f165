#pragma once
// The sherpa-onnx offline recognizer behind the streaming backend: which model
// family a folder holds, the native configuration for it, the recognizer
// itself and the provider that creates it once per backend.
//
// Thread rules: detectSherpaKind and buildRecognizerConfig are pure. A
// Recognizer is immutable; decode() must not run on two threads at once (the
// backend calls it only from its decode queue). RecognizerProvider is
// thread-safe.
#include "Nerova/engines/model_files.h"
#include "Nerova/engines/sherpa_c_strings.h"
#include "Nerova/engines/sherpa_onnx_c_api.h"
#include "Nerova/engines/text_punctuator.h"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace nerova {

std::string_view rawValue(SherpaOnnxKind kind);
// Exactly "senseVoice", "paraformer" or "qwen3ASR"; nullopt for anything else.
std::optional<SherpaOnnxKind> sherpaKindFromRawValue(std::string_view raw);

// Qwen3-ASR when the folder holds its front end or its name (any case)
// holds "qwen3"; else by the name: "sense" SenseVoice, "paraformer"
// Paraformer (their files are named alike). A folder of a family is that
// family whatever files it lacks, so the file checks name what is missing
// (never a Whisper error for a sherpa-onnx folder). Anything else: nullopt.
std::optional<SherpaOnnxKind> detectSherpaKind(const std::filesystem::path& folder);

// Qwen3-ASR limits we set ourselves: the library's default total length (512
// tokens of prompt, audio and text) cuts off speech past about 15 seconds.
inline constexpr int32_t qwen3MaxTotalLen = 1024;
inline constexpr int32_t qwen3MaxNewTokens = 512;

// The native configuration for `kind` over the files of `folder`; its strings
// live in `strings`. Zero everywhere else (the library's defaults).
SherpaOnnxOfflineRecognizerConfig buildRecognizerConfig(SherpaOnnxKind kind, const std::filesystem::path& folder,
                                                        const std::optional<std::string>& language,
                                                        CStrings& strings);

// Checks the folder's files for `kind` (see sherpa_model_check.h). Throws
// ModelCheckError.
void checkModelFolder(SherpaOnnxKind kind, const std::filesystem::path& folder);

// What one decode gave.
struct RecognizerOutput {
    std::string text;  // trimmed of white space
    std::string lang;  // SenseVoice's language label (its first output token); empty for the others
    int32_t tokens = 0; // the tokens the text is made of
};

class Recognizer {
public:
    // `ptr` holds the library's recognizer (never empty).
    Recognizer(SherpaModelObject<SherpaOnnxOfflineRecognizer> ptr, SherpaOnnxKind kind,
               std::shared_ptr<TextPunctuator> punctuator);
    Recognizer(const Recognizer&) = delete;
    Recognizer& operator=(const Recognizer&) = delete;

    // Recognizes 16 kHz mono samples; the text trimmed of white space, or ""
    // when the library produced nothing. Throws
    // TranscriptionError::backend(recognizerDecodeFailed) when the library
    // fails: ONNX Runtime's errors that escape its C functions, and for
    // SenseVoice a result without the language tag every decode of at least
    // senseVoiceTagSamples has (the library catches ONNX Runtime's errors
    // there itself and hands back an empty result).
    // Paraformer reads past its buffer on audio shorter than about 85 ms, so
    // such input gives "" without a native call.
    std::string decode(std::span<const float> samples) const;
    // decode() with options of the library's stream ("language" for
    // Qwen3-ASR), and all it reports.
    RecognizerOutput decodeOutput(std::span<const float> samples,
                                  const std::vector<std::pair<std::string, std::string>>& streamOptions = {}) const;

    // Present only for Paraformer with a punctuation model.
    [[nodiscard]] TextPunctuator* punctuator() const { return punctuator_.get(); }
    [[nodiscard]] SherpaOnnxKind kind() const { return kind_; }

    // Shortest input handed to a Paraformer model (100 ms).
    static constexpr size_t paraformerMinSamples = 1600;
    // From this length on (0.5 s) a SenseVoice result always has its tags.
    static constexpr size_t senseVoiceTagSamples = 8000;

private:
    SherpaModelObject<SherpaOnnxOfflineRecognizer> ptr_;
    SherpaOnnxKind kind_;
    std::shared_ptr<TextPunctuator> punctuator_;
};

class RecognizerProvider {
public:
    RecognizerProvider(std::filesystem::path folder, SherpaOnnxKind kind, std::optional<std::string> language,
                       std::optional<std::filesystem::path> punctuationModel);

    // Waits for a creation still running (model loading can take seconds).
    ~RecognizerProvider();
    RecognizerProvider(const RecognizerProvider&) = delete;
    RecognizerProvider& operator=(const RecognizerProvider&) = delete;

    // The provider's one recognizer, created on first use on a loader thread
    // of the provider's: concurrent callers during a creation wait for it and
    // get the same recognizer. A failed creation throws
    // TranscriptionError::backend to every waiter and leaves nothing behind,
    // so the next call tries again. A caller whose `stop` is requested stops
    // waiting at once and gets nullptr; the creation goes on for the others.
    // Any thread.
    std::shared_ptr<Recognizer> recognizer(std::stop_token stop = {});

    [[nodiscard]] const std::filesystem::path& folder() const { return folder_; }
    [[nodiscard]] SherpaOnnxKind kind() const { return kind_; }

private:
    std::shared_ptr<Recognizer> makeRecognizer() const;

    std::filesystem::path folder_;
    SherpaOnnxKind kind_;
    std::optional<std::string> language_;
    std::optional<std::filesystem::path> punctuationModel_;

    std::mutex mutex_;
    std::condition_variable_any changed_;
    bool loading_ = false;
    std::shared_ptr<Recognizer> recognizer_;
    uint64_t attempt_ = 0; // counts finished creations, so waiters see theirs
    std::exception_ptr lastError_;
    std::thread loader_;
};

} // namespace nerova
