// The hotkey value: its JSON form and its labels, and the terminal list of
// the paste keystroke.
#include "Lodra/dictation/hotkey_spec.h"
#include "Lodra/dictation/paste_at_cursor.h"

#include <gtest/gtest.h>

using namespace lodra;

namespace {

constexpr quint64 ctrl = HotkeySpec::controlBit;
constexpr quint64 alt = HotkeySpec::altBit;
constexpr quint64 shift = HotkeySpec::shiftBit;
constexpr quint64 super = HotkeySpec::superBit;

TEST(HotkeySpecJson, DecodesWholeObjectsAndRefusesTheRest)
{
    struct Case {
        const char* json;
        std::optional<HotkeySpec> expected;
    };
    const Case cases[] = {
        {R"({"keyCode": 65, "modifiersRaw": 786432, "isModifierOnly": false})", HotkeySpec{65, ctrl | alt, false}},
        {R"({"keyCode": 105, "modifiersRaw": 0, "isModifierOnly": true, "extra": 1})", HotkeySpec::defaultSpec()},
        {R"({"keyCode": 65535, "modifiersRaw": 0, "isModifierOnly": false})", HotkeySpec{65535, 0, false}},
        {R"({"keyCode": 105, "modifiersRaw": 0})", std::nullopt},
        {R"({"keyCode": 65536, "modifiersRaw": 0, "isModifierOnly": false})", std::nullopt},
        {R"({"keyCode": -1, "modifiersRaw": 0, "isModifierOnly": false})", std::nullopt},
        {R"({"keyCode": "65", "modifiersRaw": 0, "isModifierOnly": false})", std::nullopt},
        {R"({"keyCode": 65, "modifiersRaw": 0, "isModifierOnly": 1})", std::nullopt},
        {R"({"keyCode": 65.5, "modifiersRaw": 0, "isModifierOnly": false})", std::nullopt},
        {R"([65, 0, false])", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(HotkeySpec::fromJson(nlohmann::json::parse(c.json)), c.expected);
    }
}

TEST(HotkeySpecJson, RoundTripsAndDiffersOnTheLoneFlag)
{
    const HotkeySpec chord{55, ctrl | shift | 0x800000, false};
    EXPECT_EQ(HotkeySpec::fromJson(chord.toJson()), chord);
    const nlohmann::json json = HotkeySpec::defaultSpec().toJson();
    EXPECT_EQ(json, nlohmann::json::parse(R"({"keyCode": 105, "modifiersRaw": 0, "isModifierOnly": true})"));
    EXPECT_NE((HotkeySpec{105, 0, true}), (HotkeySpec{105, 0, false}));
}

TEST(HotkeySpecLabels, LinuxKeyCapsInBothLanguages)
{
    struct Case {
        HotkeySpec spec;
        const char* en;
        const char* zh;
    };
    const Case cases[] = {
        {HotkeySpec::defaultSpec(), "R Ctrl", "右 Ctrl"},
        {{37, 0, true}, "L Ctrl", "左 Ctrl"},
        {{62, 0, true}, "R Shift", "右 Shift"},
        {{64, 0, true}, "L Alt", "左 Alt"},
        {{134, 0, true}, "R Super", "右 Super"},
        {{66, 0, true}, "#66", "#66"}, // Caps Lock is no lone hotkey
        // A lone modifier ignores modifiersRaw.
        {{108, ctrl, true}, "R Alt", "右 Alt"},
        {{65, ctrl | alt, false}, "Ctrl Alt Space", "Ctrl Alt Space"},
        {{40, super | shift, false}, "Shift Super D", "Shift Super D"},
        {{38, super | shift | alt | ctrl, false}, "Ctrl Alt Shift Super A", "Ctrl Alt Shift Super A"},
        // Bits beyond the four modifiers show nothing.
        {{55, ctrl | 0x800000 | 0x10000, false}, "Ctrl V", "Ctrl V"},
        {{127, super, false}, "Super key127", "Super key127"},
        {{67, 0, false}, "F1", "F1"},
        {{96, alt, false}, "Alt F12", "Alt F12"},
        {{51, ctrl, false}, "Ctrl \\", "Ctrl \\"},
        {{22, ctrl, false}, "Ctrl Backspace", "Ctrl Backspace"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.en);
        EXPECT_EQ(c.spec.displayText(UILanguage::en), QString::fromUtf8(c.en));
        EXPECT_EQ(c.spec.displayText(UILanguage::zh), QString::fromUtf8(c.zh));
    }
}

TEST(PasteKeystroke, TerminalsGetTheirOwnPasteKey)
{
    using K = PasteAtCursor::Keystroke;
    struct Case {
        const char* instance;
        const char* windowClass;
        K expected;
    };
    const Case cases[] = {
        {"gnome-terminal-server", "Gnome-terminal", K::ctrlShiftV},
        {"konsole", "konsole", K::ctrlShiftV},
        {"Alacritty", "Alacritty", K::ctrlShiftV},
        {"kitty", "kitty", K::ctrlShiftV},
        {"st-256color", "St", K::ctrlShiftV},
        {"xterm", "XTerm", K::shiftInsert},
        {"urxvt", "URxvt", K::shiftInsert},
        {"Navigator", "firefox", K::ctrlV},
        {"gedit", "Gedit", K::ctrlV},
        {"", "", K::ctrlV},
        {"terminal-notes", "Notes", K::ctrlV},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.instance);
        EXPECT_EQ(PasteAtCursor::keystrokeForWindowClass(c.instance, c.windowClass), c.expected);
    }
}

} // namespace
