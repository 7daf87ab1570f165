#pragma once
// Whether anything opens or reads a file while a test runs (inotify): the
// proof that a path the code must not follow was never followed.
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>

namespace lodra::test {

class OpenWatch {
public:
    explicit OpenWatch(const std::filesystem::path& file)
        : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (fd_ >= 0)
            inotify_add_watch(fd_, file.c_str(), IN_OPEN | IN_ACCESS);
    }
    ~OpenWatch()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    [[nodiscard]] bool watching() const { return fd_ >= 0; }
    // Something opened or read the file since the watch began (or the last
    // call).
    [[nodiscard]] bool touched() const
    {
        alignas(inotify_event) char events[4096];
        return ::read(fd_, events, sizeof events) > 0;
    }

private:
    int fd_;
};

} // namespace lodra::test
