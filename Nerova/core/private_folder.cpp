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
    std::filesystem::path path = folder;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            return std::nullopt; // nothing there yet (what cannot be inspected fails where it is used)
        if (!S_ISLNK(st.st_mode) || !throughLinks)
            return judge(st);
        // Only a link the user made leads anywhere: another user's could
        // send the program's files wherever that user likes.
        if (st.st_uid != ::geteuid())
            return ForeignFolder{ForeignFolder::Why::otherOwner, st.st_uid};
        std::error_code error;
        const std::filesystem::path target = std::filesystem::read_symlink(path, error);
        if (error)
            return ForeignFolder{ForeignFolder::Why::notFolder, st.st_uid};
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return ForeignFolder{}; // a loop of links
}

std::optional<RefusedFolder> refusedFolder(const std::filesystem::path& root, const std::filesystem::path& folder)
{
    if (auto why = foreignFolder(root, true))
        return RefusedFolder{root, *why};
    if (folder.empty())
        return std::nullopt;
    const std::filesystem::path inside = folder.lexically_normal().lexically_relative(root.lexically_normal());
    if (inside.empty() || *inside.begin() == "..")
        return RefusedFolder{folder, ForeignFolder{}}; // not below the root: nothing vouches for it
    std::filesystem::path path = root;
    for (const auto& part : inside) {
        if (part == "." || part.empty())
            continue;
        path /= part;
        if (auto why = foreignFolder(path))
            return RefusedFolder{path, *why};
    }
    return std::nullopt;
}

std::optional<ForeignFolder> foreignFolder(int folderFd)
{
    struct stat st {};
    if (::fstat(folderFd, &st) != 0)
        return ForeignFolder{};
    return judge(st);
}

} // namespace nerova
