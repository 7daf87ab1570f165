#include "Nerova/core/disk_trouble.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>

namespace nerova {

std::string_view diskCauseName(DiskCause cause)
{
    switch (cause) {
    case DiskCause::noSpace: return "noSpace";
    case DiskCause::noFreeFiles: return "noFreeFiles";
    case DiskCause::readOnly: return "readOnly";
    case DiskCause::ioError: return "ioError";
    case DiskCause::noPermission: return "noPermission";
    case DiskCause::nameTaken: return "nameTaken";
    case DiskCause::other: return "other";
    }
    return "other";
}

namespace {

class NoFreeFilesCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "nerova.noFreeFiles"; }
    std::string message(int value) const override
    {
        return std::strerror(value) + std::string(" (no inode left for another file)");
    }
    std::error_condition default_error_condition(int value) const noexcept override
    {
        return {value, std::generic_category()};
    }
};

} // namespace

const std::error_category& noFreeFilesCategory()
{
    static const NoFreeFilesCategory category;
    return category;
}

std::error_code noFreeFilesError()
{
    return {ENOSPC, noFreeFilesCategory()};
}

std::optional<DiskCause> diskCauseOfErrno(int error)
{
    switch (error) {
    case 0: return std::nullopt;
    case ENOSPC:
    case EDQUOT: return DiskCause::noSpace;
    case EROFS: return DiskCause::readOnly;
    case EIO:
    case ENXIO:
    case ENODEV:
    case EUCLEAN:
    case EBADMSG:
    case EREMOTEIO: return DiskCause::ioError;
    case EACCES:
    case EPERM: return DiskCause::noPermission;
    case EISDIR:
    case ENOTDIR: return DiskCause::nameTaken;
    default: return DiskCause::other;
    }
}

std::optional<DiskCause> diskCauseOf(std::error_code error)
{
    if (!error)
        return std::nullopt;
    if (error.category() == noFreeFilesCategory())
        return DiskCause::noFreeFiles;
    if (error.category() == std::generic_category() || error.category() == std::system_category())
        return diskCauseOfErrno(error.value());
    // Another category (a folder the application does not use, a library's
    // own): its system condition, when it has one.
    const std::error_condition condition = error.default_error_condition();
    if (condition.category() == std::generic_category())
        return diskCauseOfErrno(condition.value());
    return DiskCause::other;
}

std::optional<FreeRoom> freeRoomAt(const std::filesystem::path& path)
{
    std::filesystem::path at = path;
    for (;;) {
        struct statvfs info {};
        if (::statvfs(at.c_str(), &info) == 0)
            return FreeRoom{static_cast<std::uint64_t>(info.f_bavail), static_cast<std::uint64_t>(info.f_favail),
                            info.f_files > 0};
        if (errno != ENOENT && errno != ENOTDIR)
            return std::nullopt;
        if (!at.has_relative_path() || at.parent_path() == at)
            return std::nullopt;
        at = at.parent_path();
    }
}

std::error_code refineNoSpace(std::error_code error, const std::optional<FreeRoom>& room, bool creating)
{
    const bool plain = error.category() == std::generic_category() || error.category() == std::system_category();
    if (!plain || error.value() != ENOSPC || !room || room->blocks == 0)
        return error;
    if ((room->inodesCounted && room->inodes == 0) || creating)
        return noFreeFilesError();
    return error;
}

std::error_code diskErrorAt(std::error_code error, const std::filesystem::path& where, bool creating)
{
    const bool plain = error.category() == std::generic_category() || error.category() == std::system_category();
    if (!plain || error.value() != ENOSPC)
        return error;
    return refineNoSpace(error, freeRoomAt(where), creating);
}

std::error_code writeTrialError(const std::filesystem::path& folder, std::size_t bytes)
{
    std::random_device random;
    const std::filesystem::path file
        = folder / (".lodra-write-trial-" + std::to_string(random()) + std::to_string(random()) + ".tmp");
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return diskErrorAt({errno, std::generic_category()}, folder, true);
    int error = 0;
    const std::string block(4096, '\0');
    for (std::size_t left = std::max<std::size_t>(bytes, 1); left > 0 && error == 0;) {
        const ssize_t n = ::write(fd, block.data(), std::min(left, block.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            error = n < 0 ? errno : EIO;
        else
            left -= static_cast<std::size_t>(n);
    }
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    ::unlink(file.c_str());
    return error == 0 ? std::error_code() : diskErrorAt({error, std::generic_category()}, folder);
}

DiskCause writeTrialCause(const std::filesystem::path& folder, std::size_t bytes)
{
    return diskCauseOf(writeTrialError(folder, bytes)).value_or(DiskCause::other);
}

} // namespace nerova
