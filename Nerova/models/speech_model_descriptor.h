#pragma once
// The catalog facts about one model: all the model library and the
// downloaders need to probe, fetch and locate it.
#include "Nerova/models/speech_model_id.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nerova {

struct SpeechModelDescriptor {
    SpeechModelID id;
    // The model's folder name in the model store, the bundled models and the
    // staging folder. Must be one plain path component (see model_paths.h);
    // the library and the downloaders refuse any other.
    std::string variant;
    // Expected download size in bytes.
    std::int64_t estimatedBytes = 0;
    // The model can ship inside the application.
    bool isBundled = false;
    // The model is part of the system (the built-in recognizer); never downloaded.
    bool isSystemProvided = false;
    // Hub repository id ("owner/name"); absent: the downloader's default.
    std::optional<std::string> sourceRepo;
    // Repository files, or folder prefixes ending in "/", that make up the
    // model; absent: the whole variant folder of the repository.
    std::optional<std::vector<std::string>> sourceFiles;

    // All seven fields equal; an absent optional differs from an empty one,
    // and file lists compare element by element in order.
    bool operator==(const SpeechModelDescriptor&) const = default;
};

} // namespace nerova
