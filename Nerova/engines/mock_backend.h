#pragma once
#include "Nerova/engines/transcription_engine.h"

#include <string>
#include <vector>

namespace nerova {

// A backend that recognizes nothing: it counts incoming chunks and plays a
// fixed script, one line per `chunksPerStep` chunks as partial events, and the
// last line as the final event when the audio ends. For tests and for
// anything that needs a TranscriptionEngine without a model.
class MockBackend : public TranscriptionEngine {
public:
    // An empty script becomes one empty line; chunksPerStep below 1 becomes 1.
    explicit MockBackend(std::vector<std::string> script, int chunksPerStep = 1);

    using TranscriptionEngine::transcribe;
    EventStream transcribe(AudioStream audio, const TranscriptionOptions& options) override;

    [[nodiscard]] const std::vector<std::string>& script() const { return script_; }
    [[nodiscard]] int chunksPerStep() const { return chunksPerStep_; }

private:
    std::vector<std::string> script_;
    int chunksPerStep_;
};

} // namespace nerova
