#pragma once
// The prompt a Whisper stream primes its decoder with.
#include "Nerova/engines/whisper_model.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace nerova {

struct WhisperPrompt {
    // At most 200 ordinary token ids; absent when no prompt is used.
    std::optional<std::vector<int>> tokens;
    // The tokens decoded back into text; empty without tokens.
    std::string text;
};

// Most prompt tokens a stream hands to the decoder.
inline constexpr size_t maxWhisperPromptTokens = 200;

// The prompt of one stream: used only when `promptsSafe` and `initialPrompt`
// is given and not empty. " " + initialPrompt is encoded, the special ids
// (from the first special token up) are dropped and the last 200 kept; the
// list may end up empty and is still handed to the decoder.
WhisperPrompt buildWhisperPrompt(const WhisperModel& model, bool promptsSafe,
                                 const std::optional<std::string>& initialPrompt);

} // namespace nerova
