#pragma once
// The live tests' recognizer: PocketSphinx held to the few commands the
// fixture speech says, so what it hears is exact.
#include "Nerova/engines/apple_speech_backend.h"

#include <memory>

namespace lodra::test {

inline std::shared_ptr<nerova::TranscriptionEngine> grammarRecognizer()
{
    nerova::AppleSpeechBackend::Config config;
    config.jsgfGrammar = "#JSGF V1.0;\ngrammar commands;\n"
                         "public <command> = turn on the kitchen light please | open the garage door"
                         " | what time is it now | play some music in the living room;\n";
    return std::make_shared<nerova::AppleSpeechBackend>(config);
}

} // namespace lodra::test
