#pragma once
// Whether this session lets the application watch the keyboard and send
// keystrokes, which global hotkey dictation needs. Main thread.
namespace lodra {

class AccessibilityTrust {
public:
    virtual ~AccessibilityTrust() = default;
    // Asked without any prompt.
    [[nodiscard]] virtual bool isTrusted() const = 0;
    // Asks the user for the trust where the desktop has a way to grant it.
    virtual void prompt() = 0;
};

// X11: trusted when the display offers XInput2 2.2 or later (raw key events on
// the root window) and the XTest extension (synthesized keystrokes). A Wayland
// session, or no display at all, is not trusted. The answer is worked out once;
// a session does not gain or lose these extensions while it runs.
class X11AccessibilityTrust final : public AccessibilityTrust {
public:
    [[nodiscard]] bool isTrusted() const override;
    // X11 has nothing to grant: the answer above is final for the session.
    void prompt() override;

    // The check itself, against the display named by `displayName`
    // (nullptr: $DISPLAY).
    static bool probeDisplay(const char* displayName);
};

} // namespace lodra
