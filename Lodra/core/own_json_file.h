#pragma once
// The JSON files the program keeps for itself and reads at every start
// (settings.json, the model store's model-checks.json). Anything may stand at
// such a path by the next start (a FIFO, a folder, a gigabyte of zeros, a
// document nested thousands of levels deep): a start must neither wait on it,
// nor spend its memory on it, nor end on it. A file that cannot be used is
// moved aside for the user under a dated name, logged, and the program starts
// as if it were not there. Main thread (start-up).
#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace lodra {

// Far more than the settings or the model checks ever hold.
inline constexpr std::uint64_t maxOwnJsonFileBytes = 4ull << 20;

// The document in `file` when it is a regular file of at most `maxBytes`
// bytes holding JSON (nested no deeper than nerova::maxJsonDepth) that
// `usable` accepts (any document when not given). Nothing for a missing or
// blank file. Any other file is moved aside (setAside) and gives nothing.
std::optional<nlohmann::json> readOwnJsonFile(const std::filesystem::path& file,
                                              std::uint64_t maxBytes = maxOwnJsonFileBytes,
                                              const std::function<bool(const nlohmann::json&)>& usable = {});

// Renames `file` (whatever it is) to "<name>.unusable-<YYYYMMDD-HHMMSS>" in
// its folder, with "-2", "-3" ... when that name is taken, and logs `why`.
// The new path, or nothing when it could not be moved (logged too).
std::optional<std::filesystem::path> setAside(const std::filesystem::path& file, std::string_view why);

} // namespace lodra
