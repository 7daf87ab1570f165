#pragma once
// A folder of the application's that it does not use, and why: the data
// folder, or the records or sessions folder in it, when another user owns
// it, every user may write in it, or something other than a folder of its
// own stands at its name (a link, a file). What the notice, the screens and
// a refused save say is worked out from this. Any thread.
#include "Nerova/core/private_folder.h"

#include <filesystem>
#include <optional>
#include <string>

namespace lodra {

struct RefusedFolder {
    enum class Role { data, records, sessions };
    Role role = Role::data;
    std::filesystem::path path;
    nerova::ForeignFolder why;
    // Where a symbolic link standing at `path` leads (a relative link made
    // whole from the link's folder); empty when no link stands there.
    std::filesystem::path linkTarget;

    // A link stands at the name, and that is why the folder is not used.
    [[nodiscard]] bool isLink() const
    {
        return why.why == nerova::ForeignFolder::Why::notFolder && !linkTarget.empty();
    }
};

// The first folder from `root` down to `folder` (empty: `root` itself)
// that may not be used, as `role` (the data folder's role when `root` is
// the one refused); nothing when all may, or when nothing is there yet.
// The rule is `nerova::refusedFolder`'s: `root` may be reached through a
// link of the user's own, the folders below it never through a link.
std::optional<RefusedFolder> refusedFolderAt(RefusedFolder::Role role, const std::filesystem::path& root,
                                             const std::filesystem::path& folder = {});

// The folder's name quoted for a POSIX shell, so a command can be pasted as
// it is whatever the name holds.
std::string shellQuoted(const std::filesystem::path& path);

} // namespace lodra
