#pragma once
// The dictation hotkey and the indicator style, as settings keep them.
#include "Lodra/core/ui_language.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace lodra {

class Settings;

// An X11 key code (evdev numbering + 8) with the modifiers that must be held
// with it, or a modifier key pressed and released alone (isModifierOnly).
// Persisted as JSON under "lodra.dictation.hotkey".
//
// modifiersRaw holds our own abstract modifier bits below, not X modifier
// masks: which X modifier carries Alt or Super depends on the keyboard
// mapping, so the mapping is looked up only when the chord is grabbed.
struct HotkeySpec {
    quint16 keyCode = 0;
    quint64 modifiersRaw = 0;
    bool isModifierOnly = false;

    static constexpr quint64 shiftBit = 0x20000;
    static constexpr quint64 controlBit = 0x40000;
    static constexpr quint64 altBit = 0x80000;
    static constexpr quint64 superBit = 0x100000;
    // The four bits a chord is matched on; any other bit is ignored.
    static constexpr quint64 chordBits = shiftBit | controlBit | altBit | superBit;

    // X11 key code of the right Control key (evdev).
    static constexpr quint16 rightControlKeyCode = 105;
    // The right Control key pressed alone.
    static HotkeySpec defaultSpec() { return {rightControlKeyCode, 0, true}; }

    [[nodiscard]] nlohmann::json toJson() const;
    static std::optional<HotkeySpec> fromJson(const nlohmann::json& json);

    // The stored hotkey, or the default when there is none or it does not decode.
    static HotkeySpec load(const Settings& settings);
    void save(Settings& settings) const;

    // The label the interface shows: "R Ctrl" / "右 Ctrl" for a lone modifier,
    // "Ctrl Alt Space" for a chord (modifiers in the order Ctrl, Alt, Shift,
    // Super, then the key).
    [[nodiscard]] QString displayText(UILanguage language) const;
    // A lone modifier key's label; "#<code>" for a key that is not one.
    static QString modifierKeyName(quint16 keyCode, UILanguage language);
    // A key's label on a US keyboard; "key<code>" for one not in the table.
    static QString keyName(quint16 keyCode);
    // Left or right Ctrl, Shift, Alt or Super: the keys a lone-modifier
    // hotkey can be. Caps Lock and the rest never fire alone.
    static bool isLoneModifierKey(quint16 keyCode);

    friend bool operator==(const HotkeySpec&, const HotkeySpec&) = default;
};

enum class DictationDotStyle { classic, pulse };

// "pulse" gives pulse; any other text or no value gives classic.
DictationDotStyle loadDictationDotStyle(const Settings& settings);
QString rawValue(DictationDotStyle style);

} // namespace lodra
