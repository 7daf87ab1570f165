#pragma once
// Whether this session lets the application watch the keyboard and send
// keystrokes, which global hotkey dictation needs. Main thread.
#include "Lodra/core/l10n.h"

#include <QString>

namespace lodra {

// Why global input is not available, as the interface explains it.
enum class GlobalInputIssue {
    none,
    // A Wayland session: no client may watch other clients' keys.
    wayland,
    // No X display could be opened.
    noDisplay,
    // The X server lacks XInput2 2.2 or XTest.
    missingExtensions,
};

// "" for none, else "wayland", "noDisplay", "missingExtensions".
QString rawValue(GlobalInputIssue issue);
// What is wrong and what the user can do; empty for none.
QString issueText(GlobalInputIssue issue, const L10n& texts);

class AccessibilityTrust {
public:
    virtual ~AccessibilityTrust() = default;
    // Asked without any prompt.
    [[nodiscard]] virtual bool isTrusted() const = 0;
    // Why it is not trusted (none when it is).
    [[nodiscard]] virtual GlobalInputIssue issue() const { return isTrusted() ? GlobalInputIssue::none : GlobalInputIssue::missingExtensions; }
    // Asks the user for the trust where the desktop has a way to grant it.
    virtual void prompt() = 0;
};

// X11: trusted when the display offers XInput2 2.2 or later (raw key events on
// the root window) and the XTest extension (synthesized keystrokes). A Wayland
// session, or no display at all, is not trusted. The answer is worked out once;
// a session does not gain or lose these extensions while it runs.
class X11AccessibilityTrust final : public AccessibilityTrust {
public:
    [[nodiscard]] bool isTrusted() const override { return issue() == GlobalInputIssue::none; }
    [[nodiscard]] GlobalInputIssue issue() const override;
    // X11 has nothing to grant: the answer above is final for the session.
    void prompt() override;

    // The check itself. `waylandSession`: whether the environment says the
    // session is Wayland; `displayName` nullptr: $DISPLAY.
    static GlobalInputIssue probe(bool waylandSession, const char* displayName);
    // Whether the display offers XInput2 2.2 and XTest.
    static bool probeDisplay(const char* displayName) { return probe(false, displayName) == GlobalInputIssue::none; }
};

} // namespace lodra
