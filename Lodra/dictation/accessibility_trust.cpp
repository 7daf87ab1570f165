#include "Lodra/dictation/accessibility_trust.h"

#include <QLoggingCategory>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>
#include <cstring>

Q_LOGGING_CATEGORY(lcTrust, "lodra.dictation")

namespace lodra {
namespace {

bool waylandSession()
{
    const char* type = std::getenv("XDG_SESSION_TYPE");
    if (type && std::strcmp(type, "wayland") == 0)
        return true;
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return wayland && *wayland;
}

} // namespace

QString rawValue(GlobalInputIssue issue)
{
    switch (issue) {
    case GlobalInputIssue::none:
        return {};
    case GlobalInputIssue::wayland:
        return QStringLiteral("wayland");
    case GlobalInputIssue::noDisplay:
        return QStringLiteral("noDisplay");
    case GlobalInputIssue::missingExtensions:
        return QStringLiteral("missingExtensions");
    }
    return {};
}

QString issueText(GlobalInputIssue issue, const L10n& texts)
{
    switch (issue) {
    case GlobalInputIssue::none:
        return {};
    case GlobalInputIssue::wayland:
        return texts.axIssueWayland;
    case GlobalInputIssue::noDisplay:
        return texts.axIssueNoDisplay;
    case GlobalInputIssue::missingExtensions:
        return texts.axIssueNoExtensions;
    }
    return {};
}

GlobalInputIssue X11AccessibilityTrust::probe(bool wayland, const char* displayName)
{
    // XWayland offers both extensions but only sees keys typed into X
    // windows: a Wayland session is refused whatever the display says.
    if (wayland)
        return GlobalInputIssue::wayland;
    Display* display = XOpenDisplay(displayName);
    if (!display)
        return GlobalInputIssue::noDisplay;
    bool ok = false;
    int opcode = 0, event = 0, error = 0;
    if (XQueryExtension(display, "XInputExtension", &opcode, &event, &error)) {
        int major = 2, minor = 2;
        if (XIQueryVersion(display, &major, &minor) == Success && (major > 2 || (major == 2 && minor >= 2))) {
            int tEvent = 0, tError = 0, tMajor = 0, tMinor = 0;
            ok = XTestQueryExtension(display, &tEvent, &tError, &tMajor, &tMinor) != 0;
        }
    }
    XCloseDisplay(display);
    return ok ? GlobalInputIssue::none : GlobalInputIssue::missingExtensions;
}

GlobalInputIssue X11AccessibilityTrust::issue() const
{
    static const GlobalInputIssue answer = probe(waylandSession(), nullptr);
    return answer;
}

void X11AccessibilityTrust::prompt()
{
    if (const GlobalInputIssue why = issue(); why != GlobalInputIssue::none)
        qCInfo(lcTrust) << "[dictation] global hotkeys are unavailable:" << rawValue(why);
}

} // namespace lodra
