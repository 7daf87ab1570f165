#include "Lodra/dictation/x11_keyboard.h"

#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/keysym.h>

namespace lodra::x11 {
namespace {

ErrorTrap* activeTrap = nullptr;
int (*previousHandler)(Display*, XErrorEvent*) = nullptr;

int trapError(Display* display, XErrorEvent* error)
{
    if (activeTrap && display == activeTrap->display()) {
        activeTrap->note(error->error_code);
        return 0;
    }
    return previousHandler ? previousHandler(display, error) : 0;
}

} // namespace

ModifierMasks ModifierMasks::read(Display* display)
{
    ModifierMasks masks;
    XModifierKeymap* map = XGetModifierMapping(display);
    if (!map)
        return masks;
    bool alt = false, super = false, numLock = false;
    // Mod1..Mod5 only: Shift, Lock and Control keep their fixed masks.
    for (int mod = Mod1MapIndex; mod <= Mod5MapIndex; ++mod) {
        for (int i = 0; i < map->max_keypermod; ++i) {
            const KeyCode code = map->modifiermap[mod * map->max_keypermod + i];
            if (code == 0)
                continue;
            for (int level = 0; level < 2; ++level) {
                const KeySym sym = XkbKeycodeToKeysym(display, code, 0, level);
                const unsigned mask = 1u << mod;
                if (!alt && (sym == XK_Alt_L || sym == XK_Alt_R || sym == XK_Meta_L || sym == XK_Meta_R)) {
                    masks.alt = mask;
                    alt = true;
                } else if (!super && (sym == XK_Super_L || sym == XK_Super_R)) {
                    masks.super = mask;
                    super = true;
                } else if (!numLock && sym == XK_Num_Lock) {
                    masks.numLock = mask;
                    numLock = true;
                }
            }
        }
    }
    XFreeModifiermap(map);
    return masks;
}

unsigned ModifierMasks::toX(quint64 bits) const
{
    unsigned state = 0;
    if (bits & HotkeySpec::shiftBit)
        state |= shift;
    if (bits & HotkeySpec::controlBit)
        state |= control;
    if (bits & HotkeySpec::altBit)
        state |= alt;
    if (bits & HotkeySpec::superBit)
        state |= super;
    return state;
}

quint64 ModifierMasks::fromX(unsigned state) const
{
    quint64 bits = 0;
    if (state & shift)
        bits |= HotkeySpec::shiftBit;
    if (state & control)
        bits |= HotkeySpec::controlBit;
    if (state & alt)
        bits |= HotkeySpec::altBit;
    if (state & super)
        bits |= HotkeySpec::superBit;
    return bits;
}

HotkeyMatcher::KeySet queryKeys(Display* display)
{
    char keys[32] = {};
    XQueryKeymap(display, keys);
    HotkeyMatcher::KeySet set;
    for (int code = 0; code < 256; ++code) {
        if (keys[code / 8] & (1 << (code % 8)))
            set.set(code);
    }
    return set;
}

HotkeyMatcher::KeySet modifierKeyCodes(Display* display)
{
    HotkeyMatcher::KeySet set;
    XModifierKeymap* map = XGetModifierMapping(display);
    if (!map)
        return set;
    for (int i = 0; i < 8 * map->max_keypermod; ++i) {
        if (map->modifiermap[i] != 0)
            set.set(map->modifiermap[i]);
    }
    XFreeModifiermap(map);
    return set;
}

KeyCode keyCodeFor(Display* display, KeySym keysym)
{
    int minCode = 0, maxCode = 0;
    XDisplayKeycodes(display, &minCode, &maxCode);
    XkbStateRec state{};
    const int group = XkbGetState(display, XkbUseCoreKbd, &state) == Success ? state.group : 0;
    // The group in use first (a Russian layout's "v" lives in another group
    // or nowhere); the first level wins so that no Shift is needed.
    for (int g : {group, 0, 1, 2, 3}) {
        for (int level = 0; level < 2; ++level) {
            for (int code = minCode; code <= maxCode; ++code) {
                if (XkbKeycodeToKeysym(display, static_cast<KeyCode>(code), g, level) == keysym)
                    return static_cast<KeyCode>(code);
            }
        }
    }
    return 0;
}

ErrorTrap::ErrorTrap(Display* display)
    : display_(display)
{
    XSync(display_, False); // errors of earlier requests are not ours
    activeTrap = this;
    previousHandler = XSetErrorHandler(&trapError);
}

ErrorTrap::~ErrorTrap()
{
    XSync(display_, False);
    XSetErrorHandler(previousHandler);
    previousHandler = nullptr;
    activeTrap = nullptr;
}

int ErrorTrap::sync()
{
    XSync(display_, False);
    return error_;
}

} // namespace lodra::x11
