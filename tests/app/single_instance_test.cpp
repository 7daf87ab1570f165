// The single-instance handshake over the local socket, in one process: the
// second "launch" runs on its own thread, as a second process would.
#include "Lodra/app/single_instance.h"
#include "store_fixture.h"

#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>

#include <cstring>
#include <functional>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace lodra;
using lodra::test::TempDir;
using lodra::test::waitUntil;
namespace fs = std::filesystem;

namespace {
QString folderIn(const TempDir& dir, const char* runtime = "run")
{
    return QString::fromStdString((dir.path() / runtime / "Lodra").string());
}
QString dataIn(const TempDir& dir) { return QString::fromStdString((dir.path() / "data" / "Lodra").string()); }
} // namespace

TEST(SingleInstanceTest, ALaterLaunchHandsItsRequestToTheFirst)
{
    TempDir dir;
    SingleInstance first(folderIn(dir), dataIn(dir));
    ASSERT_TRUE(first.becomePrimary()) << first.error().toStdString();
    const auto perms = fs::status(dir.path() / "run" / "Lodra").permissions();
    EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);

    QSignalSpy shows(&first, &SingleInstance::showRequested);
    QSignalSpy urls(&first, &SingleInstance::urlReceived);
    for (const QUrl& url : {QUrl(), QUrl("lodra://apple-auth?code=a%20b&state=x")}) {
        SingleInstance later(folderIn(dir), dataIn(dir));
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
    SingleInstance first(folderIn(dir), dataIn(dir));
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

TEST(SingleInstanceTest, WhatADeadInstanceLeftIsTakenOverButNothingElseAtTheSocketPath)
{
    // A lock file naming a process that no longer runs, beside its socket
    // (a real one, bound and never unlinked) or a plain file that is no
    // socket of ours: the socket is replaced, the file kept.
    for (const bool realSocket : {true, false}) {
        SCOPED_TRACE(realSocket ? "stale socket" : "plain file");
        TempDir dir;
        const fs::path folder = dir.path() / "run" / "Lodra";
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
        std::ofstream(folder / "instance.lock")
            << "999999\nlodra\n" << QSysInfo::machineHostName().toStdString() << "\n";
        const std::string sock = (folder / "instance.sock").string();
        if (realSocket) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::strncpy(addr.sun_path, sock.c_str(), sizeof addr.sun_path - 1);
            ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
            ::close(fd);
        } else {
            std::ofstream(sock) << "not a socket";
        }
        SingleInstance next(folderIn(dir), dataIn(dir));
        EXPECT_TRUE(next.becomePrimary()) << next.error().toStdString();
        if (realSocket) {
            EXPECT_TRUE(next.error().isEmpty()) << next.error().toStdString();
            EXPECT_TRUE(fs::is_socket(sock));
        } else {
            EXPECT_TRUE(next.error().contains("not a socket")) << next.error().toStdString();
            std::ifstream in(sock);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not a socket");
        }
    }
}

TEST(SingleInstanceTest, AFolderThatIsNotTheUsersAloneIsRefused)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> prepare;
        const char* reason;
    };
    std::vector<Case> cases = {
        {"open to everyone",
         [](const fs::path& f) {
             fs::create_directories(f);
             fs::permissions(f, fs::perms::all, fs::perm_options::replace);
         },
         "mode 0777"},
        {"readable by the group",
         [](const fs::path& f) {
             fs::create_directories(f);
             fs::permissions(f, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec,
                             fs::perm_options::replace);
         },
         "mode 0750"},
        {"a link to a private folder",
         [](const fs::path& f) {
             fs::create_directories(f.parent_path() / "elsewhere");
             fs::permissions(f.parent_path() / "elsewhere", fs::perms::owner_all, fs::perm_options::replace);
             fs::create_directory_symlink(f.parent_path() / "elsewhere", f);
         },
         "not a folder"},
    };
    if (::geteuid() == 0) {
        cases.push_back({"another user's",
                         [](const fs::path& f) {
                             fs::create_directories(f);
                             fs::permissions(f, fs::perms::owner_all, fs::perm_options::replace);
                             ASSERT_EQ(::chown(f.c_str(), 65534, 65534), 0);
                         },
                         "another user"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path folder = dir.path() / "run" / "Lodra";
        c.prepare(folder);
        SingleInstance instance(folderIn(dir), dataIn(dir));
        EXPECT_FALSE(instance.becomePrimary());
        EXPECT_TRUE(instance.error().contains(QString::fromLatin1(c.reason))) << instance.error().toStdString();
        EXPECT_FALSE(fs::exists(folder / "instance.lock"));
        EXPECT_FALSE(fs::exists(folder / "instance.sock"));
    }
    TempDir data;
    SingleInstance nowhere{QString(), dataIn(data)};
    EXPECT_FALSE(nowhere.becomePrimary());
    EXPECT_FALSE(nowhere.error().isEmpty());
}

TEST(SingleInstanceTest, ALaunchFromAnotherSessionFindsTheFirstThroughTheDataFolder)
{
    // Two logins, or a terminal with another XDG_RUNTIME_DIR: the runtime
    // folders differ, the home folder's data folder is the same.
    TempDir dir;
    auto first = std::make_unique<SingleInstance>(folderIn(dir, "run-a"), dataIn(dir));
    ASSERT_TRUE(first->becomePrimary()) << first->error().toStdString();
    QSignalSpy shows(first.get(), &SingleInstance::showRequested);
    QSignalSpy urls(first.get(), &SingleInstance::urlReceived);

    SingleInstance later(folderIn(dir, "run-b"), dataIn(dir));
    EXPECT_FALSE(later.becomePrimary());
    EXPECT_TRUE(later.error().isEmpty()) << later.error().toStdString();
    EXPECT_FALSE(fs::exists(dir.path() / "run-b" / "Lodra" / "instance.sock"));
    EXPECT_EQ(later.primarySocketPath(), first->socketPath());
    std::atomic<int> sent{-1};
    std::thread launch([&] { sent = later.sendToPrimary(QUrl("lodra://callback?code=1"), 5000) ? 1 : 0; });
    const bool answered = waitUntil([&] { return sent != -1; }, 8000);
    launch.join();
    ASSERT_TRUE(answered);
    EXPECT_EQ(sent, 1);
    EXPECT_EQ(shows.count(), 1);
    ASSERT_EQ(urls.count(), 1);
    EXPECT_EQ(urls.at(0).at(0).toUrl(), QUrl("lodra://callback?code=1"));

    // The first one gone, the next launch of either session is the primary.
    first.reset();
    EXPECT_FALSE(fs::exists(dir.path() / "data" / "Lodra" / "instance.address"));
    SingleInstance next(folderIn(dir, "run-b"), dataIn(dir));
    EXPECT_TRUE(next.becomePrimary()) << next.error().toStdString();
    EXPECT_EQ(next.primarySocketPath(), next.socketPath());
}

TEST(SingleInstanceTest, AnAddressThatIsNoSocketOfOursIsNotFollowed)
{
    TempDir dir;
    SingleInstance first(folderIn(dir, "run-a"), dataIn(dir));
    ASSERT_TRUE(first.becomePrimary());
    const fs::path elsewhere = dir.path() / "elsewhere";
    std::ofstream(elsewhere) << "a plain file";
    std::ofstream(dir.path() / "data" / "Lodra" / "instance.address") << elsewhere.string() << "\n";
    SingleInstance later(folderIn(dir, "run-b"), dataIn(dir));
    EXPECT_FALSE(later.becomePrimary());
    EXPECT_EQ(later.primarySocketPath(), later.socketPath());
}

namespace {

std::string readFile(const fs::path& file)
{
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The messages logged while it lives.
struct LogCapture {
    static inline QStringList* lines = nullptr;
    QStringList captured;
    QtMessageHandler previous;
    LogCapture()
    {
        lines = &captured;
        previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& line) { lines->append(line); });
    }
    ~LogCapture()
    {
        qInstallMessageHandler(previous);
        lines = nullptr;
    }
};

} // namespace

// The lock is the kernel's, not what a lock file says: only a live instance
// holding it keeps a launch from becoming the primary one. A lock file that
// is no plain file of the user's is moved aside, named in the log, and the
// launch starts; one that nobody holds (empty, from a crash, written on
// another host) is taken over. In the data folder and in the session's.
TEST(SingleInstanceTest, OnlyALiveInstanceKeepsALaunchFromStarting)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path& lock)> prepare;
        bool movedAside;
    };
    const std::vector<Case> cases = {
        {"a link to a file elsewhere",
         [](const fs::path& lock) {
             std::ofstream(lock.parent_path().parent_path() / "elsewhere") << "kept";
             fs::create_symlink(lock.parent_path().parent_path() / "elsewhere", lock);
         },
         true},
        {"a link to nowhere", [](const fs::path& lock) { fs::create_symlink("/nonexistent/lodra.lock", lock); }, true},
        {"a folder",
         [](const fs::path& lock) {
             fs::create_directory(lock);
             std::ofstream(lock / "inside") << "kept";
         },
         true},
        {"unreadable",
         [](const fs::path& lock) {
             std::ofstream(lock) << "4242\nlodra\nthis-host\n";
             fs::permissions(lock, fs::perms::none, fs::perm_options::replace);
         },
         ::geteuid() != 0}, // root reads it all the same: then it is taken over
        {"empty", [](const fs::path& lock) { std::ofstream{lock}; }, false},
        {"left by a crash on another host",
         [](const fs::path& lock) { std::ofstream(lock) << "1\nlodra\nanother-host.example\n"; }, false},
        {"left by a crash on this host",
         [](const fs::path& lock) {
             std::ofstream(lock) << "999999\nlodra\n" << QSysInfo::machineHostName().toStdString() << "\n";
         },
         false},
    };
    for (const bool inData : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (inData ? " in the data folder" : " in the session's folder"));
            TempDir dir;
            const fs::path folder = inData ? dir.path() / "data" / "Lodra" : dir.path() / "run" / "Lodra";
            fs::create_directories(folder);
            fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
            const fs::path lock = folder / "instance.lock";
            c.prepare(lock);

            LogCapture log;
            SingleInstance next(folderIn(dir), dataIn(dir));
            EXPECT_TRUE(next.becomePrimary()) << next.error().toStdString();
            std::vector<fs::path> aside;
            for (const auto& entry : fs::directory_iterator(folder))
                if (entry.path().filename().string().starts_with("instance.lock.unusable-"))
                    aside.push_back(entry.path());
            EXPECT_EQ(aside.size(), c.movedAside ? 1u : 0u);
            if (c.movedAside)
                EXPECT_TRUE(log.captured.filter(QString::fromStdString(lock.string())).size() > 0)
                    << log.captured.join('\n').toStdString();
            if (fs::exists(folder.parent_path() / "elsewhere"))
                EXPECT_EQ(readFile(folder.parent_path() / "elsewhere"), "kept");
            for (const fs::path& a : aside)
                if (fs::is_directory(fs::symlink_status(a)))
                    EXPECT_EQ(readFile(a / "inside"), "kept");

            // The lock now holds: a later launch hands over.
            SingleInstance later(folderIn(dir), dataIn(dir));
            EXPECT_FALSE(later.becomePrimary());
            EXPECT_TRUE(later.error().isEmpty()) << later.error().toStdString();
        }
    }

    // A live instance wins whatever its lock files come to say.
    TempDir dir;
    SingleInstance live(folderIn(dir), dataIn(dir));
    ASSERT_TRUE(live.becomePrimary()) << live.error().toStdString();
    for (const fs::path& lock : {dir.path() / "data" / "Lodra" / "instance.lock", dir.path() / "run" / "Lodra" / "instance.lock"})
        fs::resize_file(lock, 0);
    SingleInstance later(folderIn(dir), dataIn(dir));
    EXPECT_FALSE(later.becomePrimary());
    EXPECT_TRUE(later.error().isEmpty()) << later.error().toStdString();
}

namespace {

// Acts as another user (effective ids) while it lives, then as root again.
struct ActingAs {
    ActingAs(uid_t uid, gid_t gid)
    {
        EXPECT_EQ(::setegid(gid), 0);
        EXPECT_EQ(::seteuid(uid), 0);
    }
    ~ActingAs()
    {
        EXPECT_EQ(::seteuid(0), 0);
        EXPECT_EQ(::setegid(0), 0);
    }
    ActingAs(const ActingAs&) = delete;
    ActingAs& operator=(const ActingAs&) = delete;
};

} // namespace

// A data folder two users share (XDG_DATA_HOME pointed at a common folder):
// while one user's Lodra holds the lock there, another user's launch does
// not start on that folder, whether it may write the folder's files (0777)
// or not (1777, sticky), and whether it can open the lock file (root) or
// not (any other user); the lock file stays where it is. Once that process
// is gone, its lock file holds nothing.
TEST(SingleInstanceTest, ALockThatAnotherUsersLiveProcessHoldsIsHeld)
{
    LODRA_REQUIRE(::geteuid() == 0, "root, to act as other users");
    constexpr uid_t nobody = 65534;
    constexpr uid_t daemonUser = 1; // the later launch's other user
    constexpr gid_t daemonGroup = 1;
    struct Case {
        const char* name;
        fs::perms folderMode;
        bool asRoot; // the later launch: root, or another user without rights over the file
    };
    const std::vector<Case> cases = {
        {"0777, the later launch as root", fs::perms::all, true},
        {"1777, the later launch as root", fs::perms::all | fs::perms::sticky_bit, true},
        {"0777, the later launch as another user", fs::perms::all, false},
        {"1777, the later launch as another user", fs::perms::all | fs::perms::sticky_bit, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                                        | fs::perms::others_read | fs::perms::others_exec,
                        fs::perm_options::replace);
        const fs::path shared = dir.path() / "data" / "Lodra";
        fs::create_directories(shared);
        fs::permissions(shared, c.folderMode, fs::perm_options::replace);
        const fs::path lock = shared / "instance.lock";
        // The later launch's own runtime folder.
        const fs::path run = dir.path() / "run";
        fs::create_directories(run);
        if (!c.asRoot)
            ASSERT_EQ(::chown(run.c_str(), daemonUser, daemonGroup), 0);

        // The other user's process: its lock file (0600, as Lodra makes
        // it) locked as Lodra locks it, held until its input ends.
        QProcess holder;
        holder.start("setpriv",
                     {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "sh", "-c",
                      "umask 077; exec 9>>\"$1\" && flock -x 9 && printf '%s\\nlodra\\nelsewhere\\n' \"$$\" >\"$1\""
                      " && echo held && exec cat",
                      "sh", QString::fromStdString(lock.string())});
        ASSERT_TRUE(holder.waitForStarted());
        while (!holder.canReadLine() && holder.waitForReadyRead(15000)) {
        }
        ASSERT_EQ(holder.readLine().trimmed(), "held") << holder.readAllStandardError().toStdString();
        struct stat before{};
        ASSERT_EQ(::lstat(lock.c_str(), &before), 0);
        ASSERT_EQ(before.st_uid, nobody);

        const auto laterLaunch = [&](const std::function<void(SingleInstance&)>& check) {
            std::optional<ActingAs> acting;
            if (!c.asRoot)
                acting.emplace(daemonUser, daemonGroup);
            SingleInstance later(QString::fromStdString((run / "Lodra").string()), QString::fromStdString(shared.string()));
            check(later);
        };
        laterLaunch([&](SingleInstance& later) {
            EXPECT_FALSE(later.becomePrimary());
            EXPECT_TRUE(later.error().contains("another user's Lodra")) << later.error().toStdString();
        });
        struct stat after{};
        EXPECT_EQ(::lstat(lock.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_uid, nobody);
        for (const auto& entry : fs::directory_iterator(shared))
            EXPECT_FALSE(entry.path().filename().string().starts_with("instance.lock.unusable-")) << entry.path();
        EXPECT_FALSE(fs::exists(run / "Lodra" / "instance.sock"));

        holder.closeWriteChannel();
        ASSERT_TRUE(holder.waitForFinished(15000));
        // Its process gone, the file it left holds nothing.
        laterLaunch([&](SingleInstance& later) { EXPECT_TRUE(later.becomePrimary()) << later.error().toStdString(); });
    }
}
