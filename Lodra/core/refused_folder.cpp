#include "Lodra/core/refused_folder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>
#include <utility>
#include <vector>

namespace lodra {

std::optional<RefusedFolder> refusedFolderAt(RefusedFolder::Role role, const std::filesystem::path& root,
                                             const std::filesystem::path& folder)
{
    const auto refused = nerova::refusedFolder(root, folder);
    if (!refused)
        return std::nullopt;
    const bool home = refused->path == root.parent_path() && root.parent_path() != root;
    if (role != RefusedFolder::Role::settings && (home || (refused->path == root && !folder.empty() && folder != root)))
        role = RefusedFolder::Role::data;
    RefusedFolder out{role, refused->path, refused->why, {}, home};
    std::error_code ec;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(out.path, ec))) {
        out.linkTarget = std::filesystem::read_symlink(out.path, ec);
        if (ec || out.linkTarget.empty())
            out.linkTarget = "?"; // a link all the same, whatever it holds
        else if (out.linkTarget.is_relative())
            out.linkTarget = (out.path.parent_path() / out.linkTarget).lexically_normal();
    }
    return out;
}

std::optional<RefusedFolder> refusedDataFolder(const std::filesystem::path& dataRoot)
{
    using Role = RefusedFolder::Role;
    // The data folder may be a link of the user's (moved to another disk);
    // the folders inside are the application's own making and never links.
    if (auto refused = refusedFolderAt(Role::data, dataRoot))
        return refused;
    for (const auto& [role, name] : {std::pair{Role::records, "Records"}, std::pair{Role::sessions, "Sessions"}}) {
        if (auto refused = refusedFolderAt(role, dataRoot, dataRoot / name))
            return refused;
    }
    return std::nullopt;
}

std::string shellQuoted(const std::filesystem::path& path)
{
    std::string out = "'";
    for (const char c : path.string()) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    out += '\'';
    return out;
}

std::string refusalCommand(const RefusedFolder& folder)
{
    using Why = nerova::ForeignFolder::Why;
    if (folder.why.why == Why::openToOthers) {
        // Only the others' write access: a group may write in the folder.
        // Through the user's own link the folder it leads to is the one.
        return "chmod o-w " + shellQuoted(folder.why.at.empty() ? folder.path : folder.why.at);
    }
    if (!folder.isLink())
        return {};
    // The link goes first: while it stands, a move to its name would move
    // the folder into the one the link leads to. Only a link of the user's
    // own to a folder of theirs is replaced so.
    struct stat link {};
    struct stat target {};
    if (::lstat(folder.path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode) || link.st_uid != ::geteuid()
        || ::lstat(folder.linkTarget.c_str(), &target) != 0 || !S_ISDIR(target.st_mode)
        || target.st_uid != ::geteuid())
        return {};
    return "rm " + shellQuoted(folder.path) + " && mv " + shellQuoted(folder.linkTarget) + ' ' + shellQuoted(folder.path);
}

QString accountName(uid_t uid)
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(static_cast<size_t>(size > 0 ? size : 16384));
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name)
        return {};
    return QString::fromLocal8Bit(found->pw_name);
}

} // namespace lodra
