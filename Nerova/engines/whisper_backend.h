#pragma once
// Whisper over whole recordings: collects every chunk of the audio stream,
// transcribes all samples in one whisper.cpp run (with timestamps and up to
// five temperature fallbacks) and sends a single final event. No partial
// events, no segments, no text clean-up.
#include "Nerova/engines/transcription_engine.h"
#include "Nerova/engines/whisper_model_provider.h"
#include "Nerova/engines/whisper_session.h"
#include "Nerova/engines/whisper_tuning.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace nerova {

class WhisperBackend : public TranscriptionEngine {
public:
    // Loads nothing. The model is the one "ggml-*.bin" in `modelFolder`;
    // without a folder every transcription fails with a load error that
    // names `model` (models are downloaded by the model library only, so
    // `downloadBase` is not searched).
    WhisperBackend(std::optional<std::string> model, std::optional<std::filesystem::path> modelFolder,
                   std::optional<std::filesystem::path> downloadBase = std::nullopt, WhisperTuning tuning = {});
    // For tests: a backend over a given provider.
    explicit WhisperBackend(std::shared_ptr<WhisperModelProvider> provider, WhisperTuning tuning = {});

    // Of the options only `locale` is read: its language code ("en" of
    // "en-US" or "en_US") is the decoding language and the result's locale;
    // without one whisper.cpp detects the language and the locale is absent.
    // Audio without samples finishes the stream without an event and without
    // loading the model. A failed load or run fails the stream; destroying the
    // stream cancels the run, which is no failure.
    using TranscriptionEngine::transcribe;
    EventStream transcribe(AudioStream audio, const TranscriptionOptions& options) override;

private:
    std::shared_ptr<WhisperModelProvider> provider_;
    std::shared_ptr<WhisperSessionPool> sessions_ = WhisperSessionPool::create();
    WhisperTuning tuning_;
};

// The language code of a locale identifier ("zh" of "zh-Hans-CN"), or none.
std::optional<std::string> localeLanguageCode(const std::string& locale);

} // namespace nerova
