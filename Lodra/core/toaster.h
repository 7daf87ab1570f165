#pragma once
// The toast at the bottom of the window: one short message at a time. Any
// feature raises one through show(). A toast stays for its time when
// nothing follows it, and a newer one takes its place at once once it has
// been on screen for its minimum time; before that, the newer one waits
// until it has, so no sentence is replaced before it could be read.
// Waiting toasts show in the order they came, each for its own time (or its
// minimum, while more wait). A text waits once, where it was last said, and
// at most maxWaiting toasts wait: past that the oldest waiting one is
// dropped, unless it must be read. Main thread.
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <deque>
#include <optional>

namespace lodra {

class Toaster : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application")
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool visible READ visible NOTIFY changed)

public:
    // How many toasts wait at most for the one showing: the last of them
    // shows within about this many minimums.
    static constexpr int maxWaiting = 3;
    // A toast that must be read (a part of the program that cannot be used)
    // is never dropped from the queue to make room.
    enum class Importance { ordinary, mustBeRead };

    // `minimumMs`: how long a toast shows at least before a waiting one
    // takes its place (at most its own time).
    Toaster(int durationMs, int minimumMs, QObject* parent = nullptr);
    // No minimum: a newer toast takes the place of the one showing at once.
    explicit Toaster(int durationMs, QObject* parent = nullptr);

    // Shows `text` for the toast's time, after those shown or waiting. The
    // same text as the one showing, with nothing waiting, starts its time
    // again; the same text as one waiting moves to the end of the queue
    // (what was said last is what the user reads last).
    Q_INVOKABLE void show(const QString& text);
    // The same for `durationMs`, at least `minimumMs` on screen before a
    // waiting toast follows (a long sentence that must be read); negative:
    // the toaster's own minimum.
    void showFor(const QString& text, int durationMs, int minimumMs = -1,
                 Importance importance = Importance::ordinary);
    // Puts `text` in place of the toast `previous`, where it shows or
    // waits: showing, it starts its time and its minimum again. False (and
    // nothing changes) when no toast says `previous`.
    bool amend(const QString& previous, const QString& text, int durationMs, int minimumMs = -1,
               Importance importance = Importance::ordinary);
    // Hides the toast now and drops those waiting (nothing when none shows).
    void hide();

    [[nodiscard]] const std::optional<QString>& current() const { return current_; }
    [[nodiscard]] QString text() const { return current_.value_or(QString()); }
    [[nodiscard]] bool visible() const { return current_.has_value(); }
    // How many toasts wait for the one showing.
    [[nodiscard]] int waiting() const { return static_cast<int>(waiting_.size()); }

signals:
    void changed();

private:
    struct Toast {
        QString text;
        int durationMs = 0;
        int minimumMs = 0;
        Importance importance = Importance::ordinary;
    };
    [[nodiscard]] Toast make(const QString& text, int durationMs, int minimumMs, Importance importance) const;
    // Queues `toast` (once), dropping the oldest ordinary waiting toast
    // while more than maxWaiting wait.
    void enqueue(Toast toast);
    void present(Toast toast);
    // Sets the timer for what comes next: the next toast once the minimum
    // has passed, or the hiding once the time has.
    void rearm();
    void next();

    std::optional<QString> current_;
    Toast showing_;
    std::deque<Toast> waiting_;
    QElapsedTimer shownFor_;
    QTimer timer_;
    int durationMs_;
    int minimumMs_;
};

} // namespace lodra
