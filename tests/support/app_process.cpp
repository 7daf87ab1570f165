#include "support/app_process.h"

#include <X11/Xlib.h>

#include <sstream>

namespace lodra::test {

bool closeLikeTheUser(const QString& windowId)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = windowId.toULong();
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(display, event.xclient.window, False, NoEventMask, &event) != 0;
    XFlush(display);
    XCloseDisplay(display);
    return sent;
}

bool journalHasText(const std::filesystem::path& sessions)
{
    std::error_code ec;
    for (std::filesystem::directory_iterator it(sessions, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() != ".journal")
            continue;
        std::ifstream in(it->path());
        std::stringstream text;
        text << in.rdbuf();
        if (text.str().find("\"type\":\"segment\"") != std::string::npos)
            return true;
    }
    return false;
}

} // namespace lodra::test
