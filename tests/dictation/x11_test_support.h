#pragma once
// Helpers for the tests that drive the harness's X server: a second client
// that types through XTest (the user), and the paste target window.
// Include it after every Qt header: Xlib's macros clash with them.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QEventLoop>
#include <QTimer>
#include <QUrl>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <functional>

namespace lodra::test {

// Runs the event loop until `pred` holds or `timeoutMs` passed. The default
// is a ceiling for a loaded two-core machine, not an expected time.
inline bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Keeps the event loop running for `ms`.
inline void settle(int ms = 150)
{
    waitUntil([] { return false; }, ms);
}

// Another client at the keyboard: its XTest events are the user's, not ours.
class UserKeyboard {
public:
    UserKeyboard() : display_(XOpenDisplay(nullptr)) {}
    ~UserKeyboard()
    {
        if (display_)
            XCloseDisplay(display_);
    }
    UserKeyboard(const UserKeyboard&) = delete;
    UserKeyboard& operator=(const UserKeyboard&) = delete;

    [[nodiscard]] Display* display() const { return display_; }
    void press(unsigned keyCode) { send(keyCode, true); }
    void release(unsigned keyCode) { send(keyCode, false); }
    void tap(unsigned keyCode)
    {
        press(keyCode);
        release(keyCode);
    }

private:
    void send(unsigned keyCode, bool down)
    {
        XTestFakeKeyEvent(display_, keyCode, down ? True : False, CurrentTime);
        XSync(display_, False);
    }
    Display* display_;
};

// The paste target process: a Qt window with a focused text field.
class PasteTarget {
public:
    PasteTarget()
    {
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] {
            while (process_.canReadLine()) {
                const QString line = QString::fromUtf8(process_.readLine()).trimmed();
                if (line.startsWith(QLatin1String("WINDOW:")))
                    window_ = line.mid(7).toULong();
                else if (line.startsWith(QLatin1String("KEY:")))
                    keys_.append(line.mid(4).toUInt());
                else if (line.startsWith(QLatin1String("TEXT:"))) {
                    text_ = QUrl::fromPercentEncoding(line.mid(5).toUtf8());
                    textAt_ = std::chrono::steady_clock::now();
                }
                else if (line == QLatin1String("ACTIVE:true"))
                    active_ = true;
                else if (line == QLatin1String("ACTIVE:false"))
                    active_ = false;
            }
        });
        process_.start(QStringLiteral(LODRA_PASTE_TARGET), {});
    }
    ~PasteTarget()
    {
        process_.kill();
        process_.waitForFinished(3000);
    }

    // Shows the window and gives it the keyboard focus (there is no window
    // manager to do it).
    bool focus(Display* display)
    {
        if (!waitUntil([this] { return window_ != 0; }, 10000))
            return false;
        waitUntil([&] {
            XWindowAttributes attributes{};
            return XGetWindowAttributes(display, window_, &attributes) && attributes.map_state == IsViewable;
        });
        XSetInputFocus(display, window_, RevertToParent, CurrentTime);
        XSync(display, False);
        return waitUntil([this] { return active_; });
    }

    [[nodiscard]] const QString& text() const { return text_; }
    // When the latest text line was read.
    [[nodiscard]] std::chrono::steady_clock::time_point textAt() const { return textAt_; }
    [[nodiscard]] const QList<unsigned>& keys() const { return keys_; }
    void clearKeys() { keys_.clear(); }

private:
    QProcess process_;
    Window window_ = 0;
    bool active_ = false;
    QString text_;
    std::chrono::steady_clock::time_point textAt_;
    QList<unsigned> keys_;
};

} // namespace lodra::test
