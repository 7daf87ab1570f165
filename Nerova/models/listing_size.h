#pragma once
// The byte count of one entry of a hub's JSON file listing.
#include "Nerova/models/multi_source_error.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace nerova {

// The entry's `key` as a byte count; absent when the key is missing or null.
// Throws MultiSourceError::invalidListing for anything but a whole number >= 0.
inline std::optional<std::int64_t> listedSize(const nlohmann::json& entry, const char* key,
                                              const std::string& requested)
{
    const auto size = entry.find(key);
    if (size == entry.end() || size->is_null())
        return std::nullopt;
    if (!size->is_number_integer() || size->get<std::int64_t>() < 0)
        throw MultiSourceError::invalidListing(requested, "\"" + std::string(key) + "\" is not a byte count");
    return size->get<std::int64_t>();
}

} // namespace nerova
