#pragma once
// Small helpers over an Xlib connection shared by the hotkey listener and the
// paste keystroke. Each call is made on the thread that owns the connection.
#include "Lodra/dictation/hotkey_matcher.h"

// Xlib stays out of our headers: its macros (Status, Bool, None) break Qt's.
struct _XDisplay;

namespace lodra::x11 {

using Display = ::_XDisplay;
using KeyCode = unsigned char;
using KeySym = unsigned long;

// Which X modifier masks carry our abstract modifiers, read from the
// server's modifier mapping (Alt, Super and NumLock move between Mod1–Mod5).
struct ModifierMasks {
    // The usual masks (ShiftMask, ControlMask, Mod1, Mod4, Mod2) until read.
    unsigned shift = 1u << 0;
    unsigned control = 1u << 2;
    unsigned alt = 1u << 3;
    unsigned super = 1u << 6;
    unsigned numLock = 1u << 4;

    static ModifierMasks read(Display* display);
    [[nodiscard]] unsigned toX(quint64 abstractBits) const;
    [[nodiscard]] quint64 fromX(unsigned state) const;

    friend bool operator==(const ModifierMasks&, const ModifierMasks&) = default;
};

// Keys held on the keyboard now.
HotkeyMatcher::KeySet queryKeys(Display* display);

// Every key code the modifier mapping assigns to a modifier.
HotkeyMatcher::KeySet modifierKeyCodes(Display* display);

// The key code that gives `keysym` in the keyboard group in use, else in any
// group; 0 when the keyboard has no key for it.
KeyCode keyCodeFor(Display* display, KeySym keysym);

// Catches the X errors of one connection for as long as it lives: wrap a
// request, call sync(), then look at error(). Errors of other connections go
// to the handler that was there before. One trap at a time, on one thread.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* display);
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    // Waits until the server has handled everything sent so far; returns the
    // first error code it reported for this connection (0: none).
    int sync();

    // Called by the error handler for errors of this connection.
    void note(int errorCode)
    {
        if (error_ == 0)
            error_ = errorCode;
    }
    [[nodiscard]] Display* display() const { return display_; }

private:
    Display* display_;
    int error_ = 0;
};

} // namespace lodra::x11
