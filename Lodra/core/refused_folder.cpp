#include "Lodra/core/refused_folder.h"

#include <system_error>

namespace lodra {

std::optional<RefusedFolder> refusedFolderAt(RefusedFolder::Role role, const std::filesystem::path& root,
                                             const std::filesystem::path& folder)
{
    const auto refused = nerova::refusedFolder(root, folder);
    if (!refused)
        return std::nullopt;
    if (refused->path == root && !folder.empty() && folder != root)
        role = RefusedFolder::Role::data;
    RefusedFolder out{role, refused->path, refused->why, {}};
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

} // namespace lodra
