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

// Follows the links at `start` that `trusted` owners made, and judges what
// they lead to with `judgeEnd`; another owner's link is refused as theirs.
template <class Trusted, class JudgeEnd>
std::optional<ForeignFolder> followTrustedLinks(const std::filesystem::path& start, bool throughLinks, Trusted trusted,
                                                JudgeEnd judgeEnd)
{
    std::filesystem::path path = start;
    for (int hops = 0; hops < 40; ++hops) {
        // What is wrong further on is named where it is.
        const auto placed = [&](ForeignFolder why) {
            if (hops > 0)
                why.at = path;
            return why;
        };
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            return std::nullopt; // nothing there yet (what cannot be inspected fails where it is used)
        if (!S_ISLNK(st.st_mode) || !throughLinks) {
            if (auto why = judgeEnd(st))
                return placed(*why);
            return std::nullopt;
        }
        // Only a link the user made leads anywhere: another user's could
        // send the program's files wherever that user likes.
        if (!trusted(st.st_uid))
            return placed(ForeignFolder{ForeignFolder::Why::otherOwner, st.st_uid, true, {}});
        std::error_code error;
        const std::filesystem::path target = std::filesystem::read_symlink(path, error);
        if (error)
            return placed(ForeignFolder{ForeignFolder::Why::notFolder, st.st_uid, false, {}});
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return ForeignFolder{}; // a loop of links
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
    return followTrustedLinks(
        folder, throughLinks, [](uid_t owner) { return owner == ::geteuid(); }, judge);
}

std::optional<ForeignFolder> foreignHome(const std::filesystem::path& home)
{
    // The system's own folders are trusted as well: root may replace
    // anything anyway.
    const auto trusted = [](uid_t owner) { return owner == ::geteuid() || owner == 0; };
    return followTrustedLinks(home, true, trusted, [&](const struct stat& st) -> std::optional<ForeignFolder> {
        if (!S_ISDIR(st.st_mode))
            return ForeignFolder{ForeignFolder::Why::notFolder, st.st_uid, false, {}};
        if (!trusted(st.st_uid))
            return ForeignFolder{ForeignFolder::Why::otherOwner, st.st_uid, false, {}};
        // Under the sticky bit only an entry's owner may rename or remove
        // it: what the user made there stays theirs.
        if ((st.st_mode & S_IWOTH) != 0 && (st.st_mode & S_ISVTX) == 0)
            return ForeignFolder{ForeignFolder::Why::openToOthers, st.st_uid, false, {}};
        return std::nullopt;
    });
}

std::optional<RefusedFolder> refusedFolder(const std::filesystem::path& root, const std::filesystem::path& folder)
{
    const std::filesystem::path home = root.parent_path();
    if (!home.empty() && home != root) {
        if (auto why = foreignHome(home))
            return RefusedFolder{home, *why};
    }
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

std::string refusalLogLine(const RefusedFolder& refused)
{
    const ForeignFolder& why = refused.why;
    const std::string path = refused.path.string();
    const std::string owner = "another user (uid " + std::to_string(why.owner) + ")";
    switch (why.why) {
    case ForeignFolder::Why::otherOwner:
        if (why.link && why.at.empty())
            return path + " is a link that belongs to " + owner;
        if (why.link)
            return path + " leads through " + why.at.string() + ", a link that belongs to " + owner;
        if (!why.at.empty())
            return path + " leads to " + why.at.string() + ", which belongs to " + owner;
        return path + " belongs to " + owner;
    case ForeignFolder::Why::openToOthers:
        if (!why.at.empty())
            return path + " leads to " + why.at.string() + ", which every user may write in";
        return "every user may write in " + path;
    case ForeignFolder::Why::notFolder:
        break;
    }
    if (!why.at.empty())
        return path + " leads to " + why.at.string() + ", which is not a folder";
    return path + " is not a folder of its own (a link, or a file)";
}

} // namespace nerova
