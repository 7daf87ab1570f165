#pragma once
// The other side of a launch's meeting, in the test's own process: a
// running Lodra that answers (a SingleInstance of the test's), or the locks
// alone and a socket that takes connections and never answers (stuck), or
// no socket at all (one that does not listen).
#include "Lodra/app/instance_lock.h"
#include "Lodra/app/single_instance.h"
#include "support/test_env.h"

#include <cstring>
#include <filesystem>
#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace lodra::test {

inline QString runtimeIn(const TempDir& dir, const char* runtime = "run")
{
    return QString::fromStdString((dir.path() / runtime / "Lodra").string());
}
inline QString dataIn(const TempDir& dir) { return QString::fromStdString((dir.path() / "data" / "Lodra").string()); }

// A Lodra that holds both locks and takes connections on its socket without
// ever reading them (stuck), or, without a socket, one that does not listen.
struct SilentLodra {
    SilentLodra(const TempDir& dir, bool listening)
        : dataLock(dataIn(dir) + QStringLiteral("/instance.lock"))
        , runtimeLock(runtimeIn(dir) + QStringLiteral("/instance.lock"))
    {
        for (const std::filesystem::path& folder : {dir.path() / "data" / "Lodra", dir.path() / "run" / "Lodra"}) {
            std::filesystem::create_directories(folder);
            std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
        }
        EXPECT_EQ(dataLock.take(), InstanceLock::Outcome::taken);
        EXPECT_EQ(runtimeLock.take(), InstanceLock::Outcome::taken);
        if (!listening)
            return;
        socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = (dir.path() / "run" / "Lodra" / "instance.sock").string();
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(socket, 8), 0);
    }
    ~SilentLodra() { end(); }
    // Its process ends: the socket and the locks go.
    void end()
    {
        if (socket >= 0)
            ::close(socket);
        socket = -1;
        dataLock.release();
        runtimeLock.release();
    }
    InstanceLock dataLock;
    InstanceLock runtimeLock;
    int socket = -1;
};

// The other side of a meeting, as each case sets it up.
struct Other {
    std::unique_ptr<SingleInstance> lodra; // a running Lodra that answers
    std::unique_ptr<SilentLodra> silent;
    // Its process ends.
    void end()
    {
        lodra.reset();
        if (silent)
            silent->end();
    }
};

} // namespace lodra::test
