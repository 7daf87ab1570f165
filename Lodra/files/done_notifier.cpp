#include "Lodra/files/done_notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace lodra {

namespace {

QDBusMessage notifyCall(const QString& title, const QString& body)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                                       QStringLiteral("/org/freedesktop/Notifications"),
                                                       QStringLiteral("org.freedesktop.Notifications"),
                                                       QStringLiteral("Notify"));
    // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout
    call << QStringLiteral("Lodra") << quint32(0) << QString() << title << body << QStringList() << QVariantMap()
         << qint32(-1);
    return call;
}

} // namespace

void DesktopNotifier::post(const QString& title, const QString& body)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // No reply is wanted. The bus may start a notification daemon on
    // demand; when none is installed the call just goes nowhere.
    bus.send(notifyCall(title, body));
}

void DesktopNotifier::postBeforeQuit(const QString& title, const QString& body)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // The process ends next: the answer is waited for (briefly), so the
    // call has left before it does.
    bus.call(notifyCall(title, body), QDBus::Block, 2000);
}

} // namespace lodra
