#pragma once
// A stand-in for the desktop's notification service on the test session's
// bus: org.freedesktop.Notifications at its usual path, answering every
// Notify and keeping its arguments. The test's event loop must run for it
// to answer.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QString>
#include <QVariantList>

#include <vector>

namespace lodra::test {

class NotificationService final : public QDBusVirtualObject {
public:
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() != QLatin1String("Notify"))
            return false;
        calls.push_back(message.arguments());
        connection.send(message.createReply(QVariant::fromValue(quint32(calls.size()))));
        return true;
    }
    QString introspect(const QString&) const override { return {}; }
    // Each Notify's arguments: app_name, replaces_id, app_icon, summary,
    // body, actions, hints, expire_timeout.
    std::vector<QVariantList> calls;
};

// The service registered on a connection of its own, for as long as it lives.
class NotificationServiceOnBus {
public:
    NotificationServiceOnBus()
        : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("notification-service")))
    {
        registered_ = bus_.isConnected()
            && bus_.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), &service)
            && bus_.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    ~NotificationServiceOnBus()
    {
        bus_.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        bus_.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        QDBusConnection::disconnectFromBus(QStringLiteral("notification-service"));
    }
    NotificationServiceOnBus(const NotificationServiceOnBus&) = delete;
    NotificationServiceOnBus& operator=(const NotificationServiceOnBus&) = delete;

    // Connected, and the name was free on this bus.
    [[nodiscard]] bool registered() const { return registered_; }
    // Gives the name up: the bus has no notification service any more.
    void leave() { bus_.unregisterService(QStringLiteral("org.freedesktop.Notifications")); }
    NotificationService service;

private:
    QDBusConnection bus_;
    bool registered_ = false;
};

} // namespace lodra::test
