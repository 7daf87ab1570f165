#pragma once
// The system recognizer, model id "apple-speech" ("System Speech" in the
// catalog): PocketSphinx with the en-US model Debian installs. Needs no model
// download and no authorization; offers en-US only.
#include "Nerova/engines/transcription_engine.h"

#include <filesystem>
#include <memory>
#include <string>

namespace nerova {

// Audio is fed to PocketSphinx as it arrives, in blocks of 128 ms counted
// from the stream's first sample whatever the chunk sizes (the blocks its own
// continuous recognizer reads), one utterance at a time: an utterance ends
// where the recognizer's voice detector hears speech stop. So the same audio
// is cut the same way from a microphone's small chunks and from a file's
// large ones. While speech goes on, partial events carry the running
// hypothesis and its words (when options.partialResults is on, at most every
// 100 ms of audio); each finished utterance gives one final event with word
// segments. Word times come from the recognizer's own frame numbers: seconds
// from the first sample of the stream. A pending partial that the
// utterance's final hypothesis drops is kept as the final text, with its
// words. Silence never ends the stream: it ends with the audio.
//
// Errors: a locale other than en-US (or "en") or a missing model folder
// finishes the stream with TranscriptionError::unavailable; a decoder that
// cannot be created or fails on the audio finishes it with
// TranscriptionError::backend.
//
// Decoders are costly to create (the language model is ~27 MB, seconds to
// load), so the backend keeps the ones it created and reuses them; each
// stream uses one decoder of its own, reset to the state of a new one (noise,
// silence and level estimates), so the same audio gives the same text
// whichever decoder it gets. All methods may be called from any thread.
class AppleSpeechBackend : public TranscriptionEngine {
public:
    struct Config {
        // Holds the acoustic model folder "en-us", "en-us.lm.bin" and
        // "cmudict-en-us.dict".
        std::filesystem::path modelDir = defaultModelDir();
        // A JSGF grammar that replaces the general language model; empty in
        // the application. Lets a test pin the recognizer to a few sentences.
        std::string jsgfGrammar;
    };

    AppleSpeechBackend();
    explicit AppleSpeechBackend(Config config);
    ~AppleSpeechBackend() override;

    static std::filesystem::path defaultModelDir();
    // True for the locales a model exists for: "en-US", "en_US", "en".
    static bool supportsLocale(const std::string& locale);

    using TranscriptionEngine::transcribe;
    EventStream transcribe(AudioStream audio, const TranscriptionOptions& options) override;

private:
    class DecoderPool;
    std::shared_ptr<DecoderPool> pool_;
};

} // namespace nerova
