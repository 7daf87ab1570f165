#pragma once
// Live Whisper recognition over whisper.cpp: the incoming audio is cut into
// speech segments by energy (StreamSegmenter and the shared cutting policy),
// the open segment is decoded again and again for partial text, and every
// committed segment is decoded once more for its final.
//
// The model is loaded once per backend, at the first warmUp() or stream, on
// the provider's thread; a failed load is tried again by the next one. Every
// stream runs on a thread of its own with its own whisper.cpp state, made when
// it starts and freed when it ends, so several streams of one backend may
// decode at once over the same model, and a backend kept between sessions
// holds only its model.
#include "Nerova/engines/stream_clock.h"
#include "Nerova/engines/stream_cutting_policy.h"
#include "Nerova/engines/stream_segmenter.h"
#include "Nerova/engines/transcription_engine.h"
#include "Nerova/engines/whisper_model_provider.h"
#include "Nerova/engines/whisper_session.h"
#include "Nerova/engines/whisper_tuning.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace nerova {

class WhisperStreamBackend : public TranscriptionEngine {
public:
    // Loads nothing. `language` ("zh" or "en") is the decoding language and
    // every result's locale; "zh" also maps texts to simplified Chinese.
    // `initialPrompt` primes the decoder (whoever chooses the model leaves
    // it out for models that repeat it).
    WhisperStreamBackend(std::filesystem::path modelFolder, std::string language,
                         std::optional<std::string> initialPrompt = std::nullopt, WhisperTuning tuning = {});
    // For tests: a backend over a given provider.
    WhisperStreamBackend(std::shared_ptr<WhisperModelProvider> provider, bool promptsSafe, std::string language,
                         std::optional<std::string> initialPrompt = std::nullopt, WhisperTuning tuning = {});

    // Loads the model (once), so that the first stream need not wait for it.
    // Blocks until it is loaded; call it off the main thread. Throws the load
    // error; returns early when `stop` is requested.
    void warmUp(std::stop_token stop = {}) override;
    // Starts loading the model in the background and returns at once; a
    // failure is reported by the next warmUp() or stream, which try again.
    // Any thread.
    void startWarmUp();

    // The options are not consulted: language, partial results and
    // punctuation are the backend's own. A load error fails the stream before
    // any event; the watchdog's error and a third failed decode in a row end
    // it after the events already sent. Destroying the stream cancels the
    // decode under way; that is no failure.
    using TranscriptionEngine::transcribe;
    EventStream transcribe(AudioStream audio, const TranscriptionOptions& options) override;

    [[nodiscard]] bool promptsSafe() const { return promptsSafe_; }
    [[nodiscard]] const std::string& language() const { return language_; }
    [[nodiscard]] const std::optional<std::string>& initialPrompt() const { return initialPrompt_; }
    [[nodiscard]] const StreamSegmenter::Config& segmenterConfig() const { return segmenterConfig_; }

    // The time source of the streams started from now on: the system clock
    // unless a test gives its own, which must outlive them.
    void setClock(StreamClock& clock) { clock_ = &clock; }

private:
    std::shared_ptr<WhisperModelProvider> provider_;
    std::string language_;
    std::optional<std::string> initialPrompt_;
    bool promptsSafe_;
    StreamSegmenter::Config segmenterConfig_;
    WhisperTuning tuning_;
    StreamClock* clock_ = &StreamClock::system();
};

// Whether a stream writes its trace: NV_STREAM_DEBUG is exactly "1". Read at
// the start of every stream.
bool streamDebugEnabled();

// The trace line of one pass (without the line feed):
// "[nv] head=N wStart=Q speech=S trail=T cut=P|- floor=F".
std::string streamTraceLine(const PassTrace& pass);

} // namespace nerova
