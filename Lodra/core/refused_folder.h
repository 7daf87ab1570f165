#pragma once
// A folder of the application's that it does not use, and why: the data
// folder, the records or sessions folder in it, or the settings folder,
// when another user owns it (or a link on the way to it), every user may
// write in it, something other than a folder of its own stands at its name
// (a link, a file), or the home it is made in is not the user's to keep it
// in. What the notice, the screens and a refused save say is worked out from
// this. Any thread.
#include "Nerova/core/private_folder.h"

#include <sys/types.h>

#include <QString>

#include <filesystem>
#include <optional>
#include <string>

namespace lodra {

struct RefusedFolder {
    enum class Role { data, records, sessions, settings };
    Role role = Role::data;
    std::filesystem::path path;
    nerova::ForeignFolder why;
    // Where a symbolic link standing at `path` leads (a relative link made
    // whole from the link's folder); empty when no link stands there.
    std::filesystem::path linkTarget;
    // `path` is the home the folder is made in (XDG_DATA_HOME,
    // XDG_CONFIG_HOME), not the folder itself.
    bool home = false;

    // A link stands at the name, and that is why the folder is not used.
    [[nodiscard]] bool isLink() const
    {
        return why.why == nerova::ForeignFolder::Why::notFolder && !linkTarget.empty();
    }
};

// The first folder from `root` down to `folder` (empty: `root` itself)
// that may not be used, as `role` (the data folder's role when `root` or
// its home is the one refused, unless `role` is the settings'); nothing
// when all may, or when nothing is there yet. The rule is
// `nerova::refusedFolder`'s: the home `root` is made in is judged first,
// `root` may be reached through a link of the user's own, the folders below
// it never through a link.
std::optional<RefusedFolder> refusedFolderAt(RefusedFolder::Role role, const std::filesystem::path& root,
                                             const std::filesystem::path& folder = {});

// The first of the data folder at `dataRoot` (through a link of the
// user's), its records folder ("Records") and its sessions folder
// ("Sessions") that may not be used, in their roles.
std::optional<RefusedFolder> refusedDataFolder(const std::filesystem::path& dataRoot);

// The folder's name quoted for a POSIX shell, so a command can be pasted as
// it is whatever the name holds.
std::string shellQuoted(const std::filesystem::path& path);

// The command that fixes a refused folder, when one does: other users'
// write access taken away ("chmod o-w …"), or a link of the user's own
// replaced by the folder of theirs it leads to ("rm … && mv … …"). Empty
// otherwise.
std::string refusalCommand(const RefusedFolder& folder);

// The name of the account `uid` is ("nobody"); empty when the system knows
// none.
QString accountName(uid_t uid);

} // namespace lodra
