// The real program with a tray host on the session bus: a StatusNotifierWatcher
// of the test's own, as KDE's panel or GNOME's AppIndicator extension offer
// it. The program shows its icon there; closing the window then just hides
// it, and "Quit Lodra" in the icon's menu (its com.canonical.dbusmenu, as
// the panel calls it) ends the process.
#include "support/app_process.h"
#include "support/qt_wait.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QObject>

#include <gtest/gtest.h>

#include <fstream>

using namespace lodra::test;

namespace {

// The panel's side: items register here; it says a host is there.
class FakeWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    QStringList items() const { return items_; }
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

    // The service (and path) of the first item that registered.
    QString service, path = QStringLiteral("/StatusNotifierItem");

public slots:
    void RegisterStatusNotifierItem(const QString& item, const QDBusMessage& message)
    {
        // An item names itself by its service, or by its path on the caller's connection.
        if (item.startsWith(u'/')) {
            service = message.service();
            path = item;
        } else {
            service = item;
        }
        items_.append(service + path);
        emit StatusNotifierItemRegistered(service + path);
    }
    void RegisterStatusNotifierHost(const QString&) {}

signals:
    void StatusNotifierItemRegistered(const QString& item);
    void StatusNotifierItemUnregistered(const QString& item);
    void StatusNotifierHostRegistered();

private:
    QStringList items_;
};

using lodra::test::pumpFor;

// One entry of a com.canonical.dbusmenu layout: (ia{sv}av).
struct MenuEntry {
    int id = 0;
    QVariantMap properties;
    std::vector<MenuEntry> children;
};

MenuEntry readEntry(const QDBusArgument& arg)
{
    MenuEntry entry;
    arg.beginStructure();
    arg >> entry.id >> entry.properties;
    arg.beginArray();
    while (!arg.atEnd()) {
        QDBusVariant child;
        arg >> child;
        entry.children.push_back(readEntry(qvariant_cast<QDBusArgument>(child.variant())));
    }
    arg.endArray();
    arg.endStructure();
    return entry;
}

} // namespace

TEST(TrayLaunchTest, TheTrayMenusQuitEndsTheProgram)
{
    LODRA_REQUIRE(qEnvironmentVariableIsSet("DISPLAY"), "an X display (run under scripts/test-env.sh)");
    QDBusConnection bus = QDBusConnection::sessionBus();
    LODRA_REQUIRE(bus.isConnected(), "a D-Bus session (run under scripts/test-env.sh)");
    LODRA_REQUIRE(!runProgram("sh", {"-c", "command -v xdotool"}).isEmpty(), "xdotool");
    FakeWatcher watcher;
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                                   QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals
                                       | QDBusConnection::ExportAllProperties));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")))
        << "another tray host holds the name on this bus";

    TempDir dir;
    ASSERT_TRUE(lodraWindows().isEmpty()) << "another Lodra window is already on this display";
    QProcess lodra;
    ASSERT_TRUE(startProgram(lodra, QStringLiteral(LODRA_BINARY), isolatedAppEnvironment(dir)));
    ProcessStopper stop{lodra};

    // The icon registers with the panel.
    ASSERT_TRUE(pumpFor([&] { return !watcher.service.isEmpty(); }, 30000))
        << "no tray icon registered; output:\n" << lodra.readAll().toStdString();
    QStringList windows;
    ASSERT_TRUE(pumpFor([&] {
        windows = lodraWindows();
        return windows.size() == 1;
    }, windowShowsMs));

    // With a tray, the close button just hides the window; the program runs on.
    ASSERT_TRUE(closeLikeTheUser(windows.front()));
    ASSERT_TRUE(pumpFor([] { return lodraWindows().isEmpty(); }, 10000)) << "the window stayed";
    ASSERT_EQ(lodra.state(), QProcess::Running);

    // The icon's menu, as the panel reads it.
    QDBusMessage ask = QDBusMessage::createMethodCall(watcher.service, watcher.path,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    ask << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("Menu");
    const QDBusMessage menuPath = bus.call(ask, QDBus::Block, 10000);
    ASSERT_EQ(menuPath.type(), QDBusMessage::ReplyMessage) << menuPath.errorMessage().toStdString();
    const QString menu = qvariant_cast<QDBusObjectPath>(qvariant_cast<QDBusVariant>(menuPath.arguments().front()).variant()).path();
    ASSERT_FALSE(menu.isEmpty());
    QDBusMessage layoutCall = QDBusMessage::createMethodCall(watcher.service, menu, QStringLiteral("com.canonical.dbusmenu"),
                                                             QStringLiteral("GetLayout"));
    layoutCall << 0 << -1 << QStringList();
    const QDBusMessage layout = bus.call(layoutCall, QDBus::Block, 10000);
    ASSERT_EQ(layout.type(), QDBusMessage::ReplyMessage) << layout.errorMessage().toStdString();
    ASSERT_EQ(layout.arguments().size(), 2);
    const MenuEntry root = readEntry(qvariant_cast<QDBusArgument>(layout.arguments().at(1)));
    std::map<QString, int> ids;
    for (const MenuEntry& entry : root.children)
        ids[entry.properties.value(QStringLiteral("label")).toString().remove(u'_')] = entry.id;
    ASSERT_TRUE(ids.count(QStringLiteral("Open Lodra")) && ids.count(QStringLiteral("Quit Lodra")));

    // "Open Lodra" brings the window back.
    QDBusMessage open = QDBusMessage::createMethodCall(watcher.service, menu, QStringLiteral("com.canonical.dbusmenu"),
                                                       QStringLiteral("Event"));
    open << ids[QStringLiteral("Open Lodra")] << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0)) << 0U;
    ASSERT_EQ(bus.call(open, QDBus::Block, 10000).type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(pumpFor([] { return lodraWindows().size() == 1; }, windowShowsMs)) << "the window did not come back";

    // "Quit Lodra" ends the process, normally.
    QDBusMessage quit = QDBusMessage::createMethodCall(watcher.service, menu, QStringLiteral("com.canonical.dbusmenu"),
                                                       QStringLiteral("Event"));
    quit << ids[QStringLiteral("Quit Lodra")] << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0)) << 0U;
    ASSERT_EQ(bus.call(quit, QDBus::Block, 10000).type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(lodra.waitForFinished(20000)) << "Quit Lodra did not end the program";
    EXPECT_EQ(lodra.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(lodra.exitCode(), 0);
}

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "tray_launch_test.moc"
