#pragma once
// The streaming recognizer over sherpa-onnx's offline models (SenseVoice,
// Paraformer, Qwen3-ASR): collects the audio, lets the stream segmenter mark
// speech, applies the cutting policy, decodes each range on the backend's own
// decode queue and emits partial and final events.
//
// Thread-safe: transcribe() and warmUp() may be called from any thread, and
// several transcriptions may run at once; they share the one recognizer and
// queue their decodes on the one decode queue. A transcription keeps what it
// needs alive, so the backend may go away while one still runs.
#include "Nerova/engines/sherpa_recognizer.h"
#include "Nerova/engines/stream_cutting_policy.h"
#include "Nerova/engines/stream_clock.h"
#include "Nerova/engines/stream_segmenter.h"
#include "Nerova/engines/transcription_engine.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace nerova {

class SerialQueue;

class SherpaOnnxStreamBackend : public TranscriptionEngine {
public:
    using Kind = SherpaOnnxKind;

    // `kind` absent: detected from the folder; a folder of no known family
    // throws TranscriptionError::backend(unrecognizedModelFolder, folder
    // name). No native object is created yet. `language` goes to
    // SenseVoice, is the locale of every event and decides the Chinese filter
    // (on when absent, "zh" or "auto"). `punctuationModel` punctuates the
    // finals of Paraformer. `partials` off: no partial decodes (file jobs).
    explicit SherpaOnnxStreamBackend(const std::filesystem::path& folder, std::optional<Kind> kind = std::nullopt,
                                     std::optional<std::string> language = std::nullopt,
                                     std::optional<std::filesystem::path> punctuationModel = std::nullopt,
                                     PartialDecodes partials = PartialDecodes::on);
    ~SherpaOnnxStreamBackend() override;

    static std::optional<Kind> detectKind(const std::filesystem::path& folder) { return detectSherpaKind(folder); }

    // Creates the recognizer now unless it exists. Throws the creation's
    // TranscriptionError; returns quietly when `stop` ends the wait for
    // another caller's creation. Blocks the caller.
    void warmUp(std::stop_token stop = {}) override;

    // The options are not consulted: partials are produced unless the
    // backend was made without them, the punctuation depends only on the
    // punctuation model, the language only on the backend's. The stream
    // fails only when the recognizer cannot be created (or the audio itself
    // fails).
    EventStream transcribe(AudioStream audio, const TranscriptionOptions& options) override;
    using TranscriptionEngine::transcribe;

    [[nodiscard]] Kind kind() const { return kind_; }
    [[nodiscard]] const std::optional<std::string>& language() const { return language_; }
    [[nodiscard]] const StreamSegmenter::Config& segmenterConfig() const { return segmenterConfig_; }

    // The time source of the transcriptions started from now on: the system
    // clock unless a test gives its own, which must outlive them.
    void setClock(StreamClock& clock) { clock_ = &clock; }

    // The decode queue's label; its thread carries the first 15 bytes.
    static constexpr const char* decodeQueueLabel = "nerova.sherpa.decode";

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::optional<std::string> language_;
    Kind kind_;
    StreamSegmenter::Config segmenterConfig_;
    PartialDecodes partials_;
    StreamClock* clock_ = &StreamClock::system();
};

} // namespace nerova
