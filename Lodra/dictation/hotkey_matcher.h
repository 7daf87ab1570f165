#pragma once
// Decides, key event by key event, when the dictation hotkey is completed.
// Plain logic with no X calls, fed by the hotkey listener. Main thread.
#include "Lodra/dictation/hotkey_spec.h"

#include <bitset>

namespace lodra {

struct HotkeyKeyEvent {
    quint8 keyCode = 0;
    bool press = false;
    // Our abstract modifier bits held with the key (chords only look at them).
    quint64 modifiers = 0;
    // Posted by this process (the paste keystroke): it moves the key state
    // but never completes or spoils a hotkey.
    bool own = false;
};

class HotkeyMatcher {
public:
    // pass: not the hotkey; fire: the hotkey was completed (a chord's press
    // is also taken away from the focused window); swallow: a chord's
    // auto-repeat or release, taken away without firing.
    enum class Verdict { pass, fire, swallow };

    using KeySet = std::bitset<256>;

    [[nodiscard]] const HotkeySpec& spec() const { return spec_; }
    // Drops a hold in progress; the key state stays.
    void setSpec(const HotkeySpec& spec);
    // Forgets any hold and takes `down` as the keys held now (after a wake,
    // an unlock, a suspension, or when listening starts).
    void rearm(const KeySet& down);

    Verdict feed(const HotkeyKeyEvent& event);

    [[nodiscard]] bool holding() const { return loneDown_ || chordDown_; }

private:
    HotkeySpec spec_ = HotkeySpec::defaultSpec();
    KeySet down_;
    bool loneDown_ = false;
    // Another key was held when the hold began, or one went down or up during it.
    bool loneContaminated_ = false;
    bool chordDown_ = false;
};

} // namespace lodra
