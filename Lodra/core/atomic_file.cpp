#include "Lodra/core/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <string>

namespace lodra {
namespace {

std::error_code lastError()
{
    return {errno, std::generic_category()};
}

} // namespace

std::error_code writeFileAtomically(const std::filesystem::path& target, std::string_view bytes,
    const std::function<void()>& beforeRename)
{
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    // A fresh hidden name beside the target, created with the usual mode
    // under the umask (mkstemp would make it 0600).
    std::string pattern;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(QRandomGenerator::global()->generate()));
        pattern = (folder / ("." + target.filename().string() + ".tmp-" + suffix)).string();
        fd = ::open(pattern.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return lastError();
    }
    if (fd < 0)
        return lastError();
    auto fail = [&](std::error_code ec) {
        ::close(fd);
        ::unlink(pattern.c_str());
        return ec;
    };
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(lastError());
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0)
        return fail(lastError());
    if (::close(fd) != 0) {
        const auto ec = lastError();
        ::unlink(pattern.c_str());
        return ec;
    }
    if (beforeRename)
        beforeRename();
    if (::rename(pattern.c_str(), target.c_str()) != 0) {
        const auto ec = lastError();
        ::unlink(pattern.c_str());
        return ec;
    }
    // Make the rename itself durable.
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return {};
}

} // namespace lodra
