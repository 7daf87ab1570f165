// The labels of hotkeys on a Linux keyboard, keyed by X key code (evdev + 8).
#include "Lodra/dictation/hotkey_spec.h"

#include "Lodra/core/l10n.h"

#include <algorithm>
#include <array>
#include <utility>

namespace lodra {
namespace {

// Key caps of a US keyboard; letters upper case.
constexpr std::array<std::pair<quint16, const char*>, 69> keyLabels{{
    {38, "A"}, {56, "B"}, {54, "C"}, {40, "D"}, {26, "E"}, {41, "F"}, {42, "G"}, {43, "H"}, {31, "I"},
    {44, "J"}, {45, "K"}, {46, "L"}, {58, "M"}, {57, "N"}, {32, "O"}, {33, "P"}, {24, "Q"}, {27, "R"},
    {39, "S"}, {28, "T"}, {30, "U"}, {55, "V"}, {25, "W"}, {53, "X"}, {29, "Y"}, {52, "Z"},
    {10, "1"}, {11, "2"}, {12, "3"}, {13, "4"}, {14, "5"}, {15, "6"}, {16, "7"}, {17, "8"}, {18, "9"}, {19, "0"},
    {65, "Space"}, {36, "Enter"}, {23, "Tab"}, {22, "Backspace"}, {9, "Esc"}, {119, "Delete"},
    {113, "←"}, {114, "→"}, {116, "↓"}, {111, "↑"},
    {67, "F1"}, {68, "F2"}, {69, "F3"}, {70, "F4"}, {71, "F5"}, {72, "F6"}, {73, "F7"}, {74, "F8"},
    {75, "F9"}, {76, "F10"}, {95, "F11"}, {96, "F12"},
    {20, "-"}, {21, "="}, {34, "["}, {35, "]"}, {47, ";"}, {48, "'"}, {59, ","}, {60, "."}, {61, "/"},
    {51, "\\"}, {49, "`"},
}};

enum class Side { left, right };

struct ModifierKey {
    quint16 keyCode;
    Side side;
    const char* name;
};

constexpr std::array<ModifierKey, 8> modifierKeys{{
    {37, Side::left, "Ctrl"},
    {105, Side::right, "Ctrl"},
    {50, Side::left, "Shift"},
    {62, Side::right, "Shift"},
    {64, Side::left, "Alt"},
    {108, Side::right, "Alt"},
    {133, Side::left, "Super"},
    {134, Side::right, "Super"},
}};

} // namespace

QString HotkeySpec::keyName(quint16 keyCode)
{
    for (const auto& [code, label] : keyLabels) {
        if (code == keyCode)
            return QString::fromUtf8(label);
    }
    return QStringLiteral("key") + QString::number(keyCode);
}

bool HotkeySpec::isLoneModifierKey(quint16 keyCode)
{
    return std::any_of(modifierKeys.begin(), modifierKeys.end(), [keyCode](const ModifierKey& key) {
        return key.keyCode == keyCode;
    });
}

QString HotkeySpec::modifierKeyName(quint16 keyCode, UILanguage language)
{
    const L10n& texts = L10n::of(language);
    for (const ModifierKey& key : modifierKeys) {
        if (key.keyCode == keyCode)
            return (key.side == Side::left ? texts.keySideLeft : texts.keySideRight) + QLatin1Char(' ')
                + QLatin1String(key.name);
    }
    return QStringLiteral("#") + QString::number(keyCode);
}

QString HotkeySpec::displayText(UILanguage language) const
{
    if (isModifierOnly)
        return modifierKeyName(keyCode, language);
    QString text;
    for (const auto& [bit, name] : {std::pair{controlBit, "Ctrl"}, std::pair{altBit, "Alt"},
                                    std::pair{shiftBit, "Shift"}, std::pair{superBit, "Super"}}) {
        if (modifiersRaw & bit)
            text += QLatin1String(name) + QLatin1Char(' ');
    }
    return text + keyName(keyCode);
}

} // namespace lodra
