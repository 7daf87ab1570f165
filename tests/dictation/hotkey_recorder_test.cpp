// The hotkey recorder's reading of key sequences: which presses and releases
// make a new hotkey, which are ignored, and when capturing ends.
#include "Lodra/dictation/hotkey_recorder.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace lodra;

namespace {

// X key codes of a US keyboard (evdev + 8).
constexpr quint32 lCtrl = 37, rCtrl = 105, lShift = 50, rAlt = 108, capsLock = 66, escape = 9, keyK = 45, f5 = 71;
constexpr quint64 ctrl = HotkeySpec::controlBit, shift = HotkeySpec::shiftBit;

struct Key {
    bool press;
    quint32 code;
    int qtKey;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

Key down(quint32 code, int qtKey, Qt::KeyboardModifiers m = Qt::NoModifier) { return {true, code, qtKey, m}; }
Key up(quint32 code, int qtKey, Qt::KeyboardModifiers m = Qt::NoModifier) { return {false, code, qtKey, m}; }

TEST(HotkeyRecorder, ReadsKeySequences)
{
    struct Case {
        const char* name;
        std::vector<Key> keys;
        std::optional<HotkeySpec> expected; // what the last key makes
        bool stillCapturing = true;
    };
    const std::vector<Case> cases = {
        {"right Ctrl pressed and released alone", {down(rCtrl, Qt::Key_Control), up(rCtrl, Qt::Key_Control, Qt::ControlModifier)},
         HotkeySpec{rCtrl, 0, true}},
        {"right Alt alone is told apart from left by its key code", {down(rAlt, Qt::Key_AltGr), up(rAlt, Qt::Key_AltGr, Qt::AltModifier)},
         HotkeySpec{rAlt, 0, true}},
        {"Ctrl+K; the later Ctrl release changes nothing",
         {down(lCtrl, Qt::Key_Control), down(keyK, Qt::Key_K, Qt::ControlModifier)}, HotkeySpec{keyK, ctrl, false}},
        {"right Ctrl with Shift held is no lone modifier",
         {down(lShift, Qt::Key_Shift), down(rCtrl, Qt::Key_Control, Qt::ShiftModifier),
          up(rCtrl, Qt::Key_Control, Qt::ShiftModifier | Qt::ControlModifier)},
         std::nullopt},
        {"a letter without modifiers", {down(keyK, Qt::Key_K)}, std::nullopt},
        {"F5 alone", {down(f5, Qt::Key_F5)}, HotkeySpec{f5, 0, false}},
        {"Shift+F5", {down(f5, Qt::Key_F5, Qt::ShiftModifier)}, HotkeySpec{f5, shift, false}},
        {"Caps Lock", {down(capsLock, Qt::Key_CapsLock), up(capsLock, Qt::Key_CapsLock)}, std::nullopt},
        {"Escape alone ends capturing", {down(escape, Qt::Key_Escape)}, std::nullopt, false},
        {"Ctrl+Escape is a chord", {down(escape, Qt::Key_Escape, Qt::ControlModifier)}, HotkeySpec{escape, ctrl, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HotkeyRecorder recorder;
        recorder.startCapture();
        std::optional<HotkeySpec> made;
        for (const Key& k : c.keys)
            if (const auto result = recorder.handleKey(k.press, k.code, k.qtKey, k.modifiers))
                made = result;
        EXPECT_EQ(made, c.expected);
        EXPECT_EQ(recorder.capturing(), c.stillCapturing);
    }
}

TEST(HotkeyRecorder, ReleasingTheModifierOfAChordMakesNoSecondHotkey)
{
    HotkeyRecorder recorder;
    recorder.startCapture();
    EXPECT_FALSE(recorder.handleKey(true, rCtrl, Qt::Key_Control, Qt::NoModifier));
    EXPECT_EQ(recorder.handleKey(true, keyK, Qt::Key_K, Qt::ControlModifier), (HotkeySpec{keyK, ctrl, false}));
    EXPECT_FALSE(recorder.handleKey(false, rCtrl, Qt::Key_Control, Qt::ControlModifier));
}

} // namespace
