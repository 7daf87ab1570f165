#include "Lodra/core/refused_folder.h"

#include <system_error>

namespace lodra {

std::optional<RefusedFolder> refusedFolderAt(RefusedFolder::Role role, const std::filesystem::path& folder,
                                             bool throughLinks)
{
    const auto why = nerova::foreignFolder(folder, throughLinks);
    if (!why)
        return std::nullopt;
    RefusedFolder out{role, folder, *why, {}};
    std::error_code ec;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(folder, ec))) {
        out.linkTarget = std::filesystem::read_symlink(folder, ec);
        if (ec || out.linkTarget.empty())
            out.linkTarget = "?"; // a link all the same, whatever it holds
        else if (out.linkTarget.is_relative())
            out.linkTarget = (folder.parent_path() / out.linkTarget).lexically_normal();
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
