#include "Nerova/core/disk_trouble.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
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

} // namespace nerova
