#pragma once
// The byte count and the checksum of one entry of a hub's JSON file listing.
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

// `digits` hex digits at `value`, in lowercase; absent for anything else.
inline std::optional<std::string> listedHex(const nlohmann::json* value, size_t digits)
{
    if (!value || !value->is_string())
        return std::nullopt;
    std::string text = value->get<std::string>();
    if (text.size() != digits)
        return std::nullopt;
    for (char& ch : text) {
        if (ch >= 'A' && ch <= 'F')
            ch = static_cast<char>(ch - 'A' + 'a');
        else if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f')))
            return std::nullopt;
    }
    return text;
}

// A SHA-256 in hex at `value` ("sha256:" prefix allowed), in lowercase;
// absent for anything else (a missing key, null, another kind of digest).
inline std::optional<std::string> listedSha256(const nlohmann::json* value)
{
    if (value && value->is_string() && value->get<std::string>().starts_with("sha256:")) {
        const nlohmann::json bare = value->get<std::string>().substr(7);
        return listedHex(&bare, 64);
    }
    return listedHex(value, 64);
}

// The member `key` of an object, or nullptr.
inline const nlohmann::json* member(const nlohmann::json& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

} // namespace nerova
