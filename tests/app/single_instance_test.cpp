// The single-instance handshake over the local socket, in one process: the
// second "launch" runs on its own thread, as a second process would.
#include "Lodra/app/single_instance.h"
#include "store_fixture.h"

#include <QLocalSocket>
#include <QSignalSpy>

#include <thread>

using namespace lodra;
using lodra::test::TempDir;
using lodra::test::waitUntil;
namespace fs = std::filesystem;

namespace {
QString folderIn(const TempDir& dir) { return QString::fromStdString((dir.path() / "run" / "Lodra").string()); }
} // namespace

TEST(SingleInstanceTest, ALaterLaunchHandsItsRequestToTheFirst)
{
    TempDir dir;
    SingleInstance first(folderIn(dir));
    ASSERT_TRUE(first.becomePrimary()) << first.error().toStdString();
    const auto perms = fs::status(dir.path() / "run" / "Lodra").permissions();
    EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);

    QSignalSpy shows(&first, &SingleInstance::showRequested);
    QSignalSpy urls(&first, &SingleInstance::urlReceived);
    for (const QUrl& url : {QUrl(), QUrl("lodra://apple-auth?code=a%20b&state=x")}) {
        SingleInstance later(folderIn(dir));
        ASSERT_FALSE(later.becomePrimary());
        std::atomic<int> sent{-1};
        std::thread launch([&] { sent = later.sendToPrimary(url, 5000) ? 1 : 0; });
        const bool answered = waitUntil([&] { return sent != -1; }, 8000);
        launch.join();
        ASSERT_TRUE(answered);
        EXPECT_EQ(sent, 1);
    }
    EXPECT_EQ(shows.count(), 2);
    ASSERT_EQ(urls.count(), 1);
    EXPECT_EQ(urls.at(0).at(0).toUrl(), QUrl("lodra://apple-auth?code=a%20b&state=x"));
}

TEST(SingleInstanceTest, ARequestThatIsNotOneOfOursIsDropped)
{
    TempDir dir;
    SingleInstance first(folderIn(dir));
    ASSERT_TRUE(first.becomePrimary());
    QSignalSpy shows(&first, &SingleInstance::showRequested);
    std::atomic<bool> done{false};
    std::thread client([&] {
        QLocalSocket socket;
        socket.connectToServer(first.socketPath());
        if (socket.waitForConnected(2000)) {
            socket.write(QByteArray(70 * 1024, 'x')); // no line end, far too long
            socket.waitForBytesWritten(2000);
            socket.waitForDisconnected(2000);
        }
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return done.load(); }, 8000));
    client.join();
    EXPECT_EQ(shows.count(), 0);
}

TEST(SingleInstanceTest, ALockLeftByADeadInstanceIsTakenOver)
{
    TempDir dir;
    const fs::path folder = dir.path() / "run" / "Lodra";
    fs::create_directories(folder);
    // A lock file naming a process that no longer runs, and its socket.
    std::ofstream(folder / "instance.lock") << "999999\nlodra\n" << QSysInfo::machineHostName().toStdString() << "\n";
    std::ofstream(folder / "instance.sock") << "";
    SingleInstance next(folderIn(dir));
    EXPECT_TRUE(next.becomePrimary()) << next.error().toStdString();
}
