// The done notification against a stand-in notification service on the test
// session's bus: the call it receives, and nothing failing without one.
#include "file_test_support.h"
#include "support/notification_service.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>

#include <gtest/gtest.h>

using namespace lodra;
using namespace lodra::test;

namespace {

class DoneNotification : public ::testing::Test {
protected:
    NotificationServiceOnBus onBus;
    NotificationService& service = onBus.service;

    void SetUp() override
    {
        LODRA_REQUIRE(QDBusConnection::sessionBus().isConnected(), "a D-Bus session bus");
        ASSERT_TRUE(onBus.registered()) << "the name is taken on this bus";
    }
};

TEST_F(DoneNotification, AFinishedJobIsAnnouncedOnlyWhileAsked)
{
    QueueHarness h;
    auto engine = std::make_shared<ScriptedEngine>(std::vector<ScriptedEngine::Script>{{{finalEvent("hi")}, {}}});
    h.engines = [&](const RecognizerRequest&) { return engine; };
    h.notifier = std::make_shared<DesktopNotifier>();
    h.make();

    h.queue->setNotifyDone(false);
    h.queue->enqueue({fileUrl(audioFixture("speech16k.wav"))});
    ASSERT_TRUE(waitFor([&] { return h.idle(); }));
    h.queue->setNotifyDone(true);
    h.queue->enqueue({fileUrl(audioFixture("speech.mp3"))});
    ASSERT_TRUE(waitFor([&] { return h.idle() && !service.calls.empty(); }));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);

    ASSERT_EQ(service.calls.size(), 1u);
    const QVariantList& args = service.calls[0];
    ASSERT_EQ(args.size(), 8);
    EXPECT_EQ(args[0].toString(), QStringLiteral("Lodra")); // application
    EXPECT_EQ(args[3].toString(), QStringLiteral("Lodra")); // title
    EXPECT_EQ(args[4].toString(), QStringLiteral("speech.mp3")); // body: the job's name
    EXPECT_EQ(args[7].toInt(), -1); // the server's own timeout
}

TEST_F(DoneNotification, WithoutAServiceNothingIsShownAndNothingFails)
{
    onBus.leave();
    ASSERT_TRUE(waitFor([&] {
        return !QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")).value();
    }));
    DesktopNotifier().post(QStringLiteral("Lodra"), QStringLiteral("nobody listens.mp3"));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    EXPECT_TRUE(service.calls.empty());
}

} // namespace
