#pragma once
// The live tests' recognizer: PocketSphinx held to the few commands the
// fixture speech says, so what it hears is exact.
#include "Nerova/engines/apple_speech_backend.h"
#include "support/spoken_sentences.h"

#include <memory>

namespace lodra::test {

inline std::shared_ptr<nerova::TranscriptionEngine> grammarRecognizer()
{
    nerova::AppleSpeechBackend::Config config;
    config.jsgfGrammar = commandGrammar();
    return std::make_shared<nerova::AppleSpeechBackend>(config);
}

} // namespace lodra::test
