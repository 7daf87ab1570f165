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

bool X11AccessibilityTrust::probeDisplay(const char* displayName)
{
    Display* display = XOpenDisplay(displayName);
    if (!display)
        return false;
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
    return ok;
}

bool X11AccessibilityTrust::isTrusted() const
{
    static const bool trusted = !waylandSession() && probeDisplay(nullptr);
    return trusted;
}

void X11AccessibilityTrust::prompt()
{
    if (!isTrusted())
        qCInfo(lcTrust) << "[dictation] global hotkeys need an X11 session with XInput2 2.2 and XTest";
}

} // namespace lodra
