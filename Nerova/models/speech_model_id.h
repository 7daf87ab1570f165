#pragma once
// The identifier of one recognition model ("apple-speech", "paraformer-large").
#include <compare>
#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <utility>

namespace nerova {

struct SpeechModelID {
    std::string rawValue;

    SpeechModelID() = default;
    // Never fails; any text is an identifier.
    SpeechModelID(std::string raw) // NOLINT(google-explicit-constructor): made from text literals
        : rawValue(std::move(raw))
    {
    }
    SpeechModelID(const char* raw) // NOLINT(google-explicit-constructor)
        : rawValue(raw)
    {
    }

    // The textual description is the raw value itself.
    [[nodiscard]] const std::string& description() const noexcept { return rawValue; }

    bool operator==(const SpeechModelID&) const = default;
    auto operator<=>(const SpeechModelID&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const SpeechModelID& id) { return out << id.rawValue; }

// JSON form: a single string ("paraformer-large"), never an object. Found by
// nlohmann::json through argument-dependent lookup; no JSON header needed here.
template <class Json>
void to_json(Json& json, const SpeechModelID& id)
{
    json = id.rawValue;
}
template <class Json>
void from_json(const Json& json, SpeechModelID& id)
{
    id.rawValue = json.template get<std::string>();
}

} // namespace nerova

template <>
struct std::hash<nerova::SpeechModelID> {
    std::size_t operator()(const nerova::SpeechModelID& id) const noexcept
    {
        return std::hash<std::string>{}(id.rawValue);
    }
};
