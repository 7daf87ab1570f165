#pragma once
// The dictation hotkey and the indicator style, as settings keep them.
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace lodra {

class Settings;

// An X11 key code with the modifier state that goes with it, or a modifier
// key pressed alone (isModifierOnly). Persisted as JSON under
// "lodra.dictation.hotkey".
struct HotkeySpec {
    quint16 keyCode = 0;
    quint64 modifiersRaw = 0;
    bool isModifierOnly = false;

    // X11 key code of the right Control key (evdev).
    static constexpr quint16 rightControlKeyCode = 105;
    // The right Control key pressed alone.
    static HotkeySpec defaultSpec() { return {rightControlKeyCode, 0, true}; }

    [[nodiscard]] nlohmann::json toJson() const;
    static std::optional<HotkeySpec> fromJson(const nlohmann::json& json);

    // The stored hotkey, or the default when there is none or it does not decode.
    static HotkeySpec load(const Settings& settings);
    void save(Settings& settings) const;

    friend bool operator==(const HotkeySpec&, const HotkeySpec&) = default;
};

enum class DictationDotStyle { classic, pulse };

// "pulse" gives pulse; any other text or no value gives classic.
DictationDotStyle loadDictationDotStyle(const Settings& settings);
QString rawValue(DictationDotStyle style);

} // namespace lodra
