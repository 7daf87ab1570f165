#pragma once
// The sherpa-onnx offline recognizer behind the streaming backend: which model
// family a folder holds, the native configuration for it, the recognizer
// itself and the provider that creates it once per backend.
//
// Thread rules: detectSherpaKind and buildRecognizerConfig are pure. A
// Recognizer is immutable; decode() must not run on two threads at once (the
// backend calls it only from its decode queue). RecognizerProvider is
// thread-safe.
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

namespace nerova {

// The model family of a sherpa-onnx model folder.
enum class SherpaOnnxKind { senseVoice, paraformer, qwen3ASR };

std::string_view rawValue(SherpaOnnxKind kind);
// Exactly "senseVoice", "paraformer" or "qwen3ASR"; nullopt for anything else.
std::optional<SherpaOnnxKind> sherpaKindFromRawValue(std::string_view raw);

// "conv_frontend.onnx" in the folder: Qwen3-ASR. Otherwise "model.onnx" and a
// folder name containing "sense" (any case): SenseVoice; containing
// "paraformer": Paraformer. Anything else: nullopt.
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

class Recognizer {
public:
    // Takes ownership of `ptr` (never null).
    Recognizer(const SherpaOnnxOfflineRecognizer* ptr, SherpaOnnxKind kind,
               std::shared_ptr<TextPunctuator> punctuator);
    ~Recognizer();
    Recognizer(const Recognizer&) = delete;
    Recognizer& operator=(const Recognizer&) = delete;

    // Recognizes 16 kHz mono samples; the text trimmed of white space, or ""
    // when the library produced nothing. Never fails. Paraformer reads past its
    // buffer on audio shorter than about 85 ms, so such input gives "" without
    // a native call.
    std::string decode(std::span<const float> samples) const;
    // decode() that lets an error of the library's escape (as the exception
    // it threw) instead of giving "". For trying a model out.
    std::string decodeOrThrow(std::span<const float> samples) const;

    // Present only for Paraformer with a punctuation model.
    [[nodiscard]] TextPunctuator* punctuator() const { return punctuator_.get(); }
    [[nodiscard]] SherpaOnnxKind kind() const { return kind_; }

    // Shortest input handed to a Paraformer model (100 ms).
    static constexpr size_t paraformerMinSamples = 1600;

private:
    const SherpaOnnxOfflineRecognizer* ptr_;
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
