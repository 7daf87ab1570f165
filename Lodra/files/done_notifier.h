#pragma once
// The desktop notification of a finished file job (and of what the program
// could not finish as it quit), through the session bus's
// org.freedesktop.Notifications service. The call is asynchronous and its
// answer is not awaited: with no such service nothing is shown and nothing
// fails.
#include <QString>

namespace lodra {

class DoneNotifier {
public:
    virtual ~DoneNotifier() = default;
    // Main thread; returns at once.
    virtual void post(const QString& title, const QString& body) = 0;
    // The same as the program quits, after its event loop: returns once
    // the notification has left, or after a short bound.
    virtual void postBeforeQuit(const QString& title, const QString& body) { post(title, body); }
};

class DesktopNotifier final : public DoneNotifier {
public:
    void post(const QString& title, const QString& body) override;
    void postBeforeQuit(const QString& title, const QString& body) override;
};

} // namespace lodra
