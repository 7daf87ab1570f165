#include "Nerova/core/private_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace nerova {
namespace {

std::error_code lastError()
{
    return {errno, std::generic_category()};
}

std::optional<ForeignFolder> judge(const struct stat& st)
{
    if (!S_ISDIR(st.st_mode))
        return ForeignFolder{ForeignFolder::Why::notFolder, st.st_uid};
    if (st.st_uid != ::geteuid())
        return ForeignFolder{ForeignFolder::Why::otherOwner, st.st_uid};
    if ((st.st_mode & S_IWOTH) != 0)
        return ForeignFolder{ForeignFolder::Why::openToOthers, st.st_uid};
    return std::nullopt;
}

} // namespace

std::error_code createPrivateFolders(const std::filesystem::path& folder)
{
    std::error_code ec;
    if (folder.empty() || std::filesystem::is_directory(folder, ec))
        return {};
    if (folder.has_parent_path() && folder.parent_path() != folder) {
        if (auto parent = createPrivateFolders(folder.parent_path()))
            return parent;
    }
    if (::mkdir(folder.c_str(), 0700) != 0) {
        if (errno == EEXIST && std::filesystem::is_directory(folder, ec))
            return {}; // made meanwhile by someone else: left as it is
        return lastError();
    }
    // The umask may have taken bits the owner needs.
    if (::chmod(folder.c_str(), 0700) != 0)
        return lastError();
    return {};
}

std::optional<ForeignFolder> foreignFolder(const std::filesystem::path& folder, bool throughLinks)
{
    struct stat st {};
    if ((throughLinks ? ::stat(folder.c_str(), &st) : ::lstat(folder.c_str(), &st)) != 0)
        return std::nullopt; // nothing there yet (what cannot be inspected fails where it is used)
    return judge(st);
}

std::optional<ForeignFolder> foreignFolder(int folderFd)
{
    struct stat st {};
    if (::fstat(folderFd, &st) != 0)
        return ForeignFolder{};
    return judge(st);
}

} // namespace nerova
