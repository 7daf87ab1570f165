#pragma once
// The toast at the bottom of the window: one short message at a time, shown
// for a fixed time. Any feature raises one through show(); a newer toast
// replaces the one showing and gets the full time of its own. Main thread.
#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace lodra {

class Toaster : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application")
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool visible READ visible NOTIFY changed)

public:
    explicit Toaster(int durationMs, QObject* parent = nullptr);

    // Shows `text` for the toast's time, also when the same text is showing.
    Q_INVOKABLE void show(const QString& text);
    // The same for `durationMs` (a long sentence that must be read).
    void showFor(const QString& text, int durationMs);
    // Hides the toast now (nothing when none shows).
    void hide();

    [[nodiscard]] const std::optional<QString>& current() const { return current_; }
    [[nodiscard]] QString text() const { return current_.value_or(QString()); }
    [[nodiscard]] bool visible() const { return current_.has_value(); }

signals:
    void changed();

private:
    std::optional<QString> current_;
    QTimer timer_;
    int durationMs_;
};

} // namespace lodra
