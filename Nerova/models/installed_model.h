#pragma once
// Where an installed model lives.
#include <cstdint>
#include <filesystem>

namespace nerova {

struct InstalledModel {
    // The model's folder.
    std::filesystem::path location;
    // Total bytes below `location`; 0 for a model of the system.
    std::int64_t sizeBytes = 0;
    // Served from the application's bundled models or the system rather than
    // from the model store.
    bool isBundled = false;

    bool operator==(const InstalledModel&) const = default;
};

} // namespace nerova
