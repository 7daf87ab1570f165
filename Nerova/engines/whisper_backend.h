#pragma once
// Whisper over whole recordings: collects every chunk of the audio stream,
// transcribes all samples in one whisper.cpp run (with timestamps and up to
// five temperature fallbacks) and sends a single final event. No partial
// events, no segments, no text clean-up.
//
// File jobs use it with WhisperSegmentOutput instead: the language, prompt
// and text clean-up of the streaming backend, one final event per segment
// with its times as soon as its 30-second window is decoded, and the audio
// read in stretches (whisper_stretches.h), so a long recording neither waits
// for its end nor sits in memory whole.
#include "Nerova/engines/transcription_engine.h"
#include "Nerova/engines/whisper_model_provider.h"
#include "Nerova/engines/whisper_session.h"
#include "Nerova/engines/whisper_tuning.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace nerova {

struct WhisperSegmentOutput {
    // "zh" or "en": the decoding language and every result's locale; "zh"
    // also maps texts to simplified Chinese.
    std::string language;
    // Primes the decoder (whoever chooses the model leaves it out for models
    // that repeat it).
    std::optional<std::string> initialPrompt;
};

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
    // The segmented output over the model in `modelFolder` (see above).
    // Loads nothing.
    WhisperBackend(const std::filesystem::path& modelFolder, WhisperSegmentOutput output, WhisperTuning tuning = {});

    // Of the options only `locale` is read: its language code ("en" of
    // "en-US" or "en_US") is the decoding language and the result's locale;
    // without one whisper.cpp detects the language and the locale is absent.
    // Audio without samples finishes the stream without an event and without
    // loading the model. A failed load or run fails the stream; destroying the
    // stream cancels the run, which is no failure. With a segment output the
    // options are not consulted, and a window that runs past the tuning's
    // watchdog fails the stream with the watchdog's error.
    using TranscriptionEngine::transcribe;
    EventStream transcribe(AudioStream audio, const TranscriptionOptions& options) override;

    // With a segment output: the audio is read stretch by stretch, as the
    // decoding goes.
    [[nodiscard]] bool takesAudioUnpaced() const override { return segments_.has_value(); }

private:
    std::shared_ptr<WhisperModelProvider> provider_;
    WhisperTuning tuning_;
    std::optional<WhisperSegmentOutput> segments_;
};

// The language code of a locale identifier ("zh" of "zh-Hans-CN"), or none.
std::optional<std::string> localeLanguageCode(const std::string& locale);

} // namespace nerova
