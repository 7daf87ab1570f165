#include "Lodra/dictation/session_wake_watch.h"

#include <QDBusConnection>
#include <QStringList>

namespace lodra {
namespace {

const QString login1 = QStringLiteral("org.freedesktop.login1");

// The screensaver interfaces of the common desktops; each announces
// ActiveChanged(bool) when the lock screen comes and goes.
const QStringList screenSaverInterfaces{
    QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("org.gnome.ScreenSaver"),
    QStringLiteral("org.mate.ScreenSaver"), QStringLiteral("org.cinnamon.ScreenSaver"),
    QStringLiteral("org.xfce.ScreenSaver"),
};

} // namespace

SessionWakeWatch::SessionWakeWatch(QObject* parent)
    : QObject(parent)
{
    QDBusConnection system = QDBusConnection::systemBus();
    if (system.isConnected()) {
        system.connect(login1, QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
                       QStringLiteral("PrepareForSleep"), this, SLOT(onPrepareForSleep(bool)));
        // Any session path: the signal is sent on the session's own object.
        system.connect(login1, QString(), QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("Unlock"),
                       this, SLOT(onSessionUnlock()));
    }
    QDBusConnection session = QDBusConnection::sessionBus();
    if (session.isConnected()) {
        for (const QString& interface : screenSaverInterfaces)
            session.connect(QString(), QString(), interface, QStringLiteral("ActiveChanged"), this,
                            SLOT(onScreenSaverActive(bool)));
    }
}

SessionWakeWatch::~SessionWakeWatch()
{
    QDBusConnection system = QDBusConnection::systemBus();
    if (system.isConnected()) {
        system.disconnect(login1, QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
                          QStringLiteral("PrepareForSleep"), this, SLOT(onPrepareForSleep(bool)));
        system.disconnect(login1, QString(), QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("Unlock"),
                          this, SLOT(onSessionUnlock()));
    }
    QDBusConnection session = QDBusConnection::sessionBus();
    if (session.isConnected()) {
        for (const QString& interface : screenSaverInterfaces)
            session.disconnect(QString(), QString(), interface, QStringLiteral("ActiveChanged"), this,
                               SLOT(onScreenSaverActive(bool)));
    }
}

void SessionWakeWatch::onPrepareForSleep(bool sleeping)
{
    if (!sleeping)
        emit woke();
}

void SessionWakeWatch::onScreenSaverActive(bool active)
{
    if (active != locked_) {
        locked_ = active;
        emit screenLockedChanged(active);
    }
    if (!active)
        emit woke();
}

void SessionWakeWatch::onSessionUnlock()
{
    if (locked_) {
        locked_ = false;
        emit screenLockedChanged(false);
    }
    emit woke();
}

} // namespace lodra
