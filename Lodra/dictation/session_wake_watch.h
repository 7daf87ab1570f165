#pragma once
// Tells when the session comes back after a suspend or a screen lock, and
// whether the screen is locked, from logind's and the screensavers' D-Bus
// signals. Where no such service runs nothing is ever reported. Main thread.
#include <QObject>

namespace lodra {

class SessionWakeWatch final : public QObject {
    Q_OBJECT
public:
    explicit SessionWakeWatch(QObject* parent = nullptr);
    ~SessionWakeWatch() override;

    [[nodiscard]] bool screenLocked() const { return locked_; }

signals:
    // The machine resumed, or the screen was unlocked: key state seen before
    // may be stale.
    void woke();
    void screenLockedChanged(bool locked);

private slots:
    void onPrepareForSleep(bool sleeping);
    void onScreenSaverActive(bool active);
    void onSessionUnlock();

private:
    bool locked_ = false;
};

} // namespace lodra
