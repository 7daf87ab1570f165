#include "Lodra/dictation/hotkey_matcher.h"

namespace lodra {

void HotkeyMatcher::setSpec(const HotkeySpec& spec)
{
    spec_ = spec;
    loneDown_ = loneContaminated_ = chordDown_ = false;
}

void HotkeyMatcher::rearm(const KeySet& down)
{
    down_ = down;
    loneDown_ = loneContaminated_ = chordDown_ = false;
}

HotkeyMatcher::Verdict HotkeyMatcher::feed(const HotkeyKeyEvent& event)
{
    const quint8 key = event.keyCode;
    const bool wasDown = down_.test(key);
    down_.set(key, event.press);
    if (event.own)
        return Verdict::pass;

    if (spec_.isModifierOnly) {
        if (key != spec_.keyCode || !HotkeySpec::isLoneModifierKey(key)) {
            if (loneDown_)
                loneContaminated_ = true;
            return Verdict::pass;
        }
        if (event.press) {
            if (wasDown || loneDown_)
                return Verdict::pass; // an auto-repeat, or a press we already saw
            loneDown_ = true;
            KeySet others = down_;
            others.reset(key);
            loneContaminated_ = others.any();
            return Verdict::pass;
        }
        if (!loneDown_)
            return Verdict::pass;
        const bool contaminated = loneContaminated_;
        loneDown_ = loneContaminated_ = false;
        return contaminated ? Verdict::pass : Verdict::fire;
    }

    if (key != spec_.keyCode)
        return Verdict::pass;
    if (event.press) {
        if (((spec_.modifiersRaw ^ event.modifiers) & HotkeySpec::chordBits) != 0)
            return Verdict::pass;
        if (chordDown_)
            return Verdict::swallow;
        chordDown_ = true;
        return Verdict::fire;
    }
    if (!chordDown_)
        return Verdict::pass;
    chordDown_ = false;
    return Verdict::swallow;
}

} // namespace lodra
