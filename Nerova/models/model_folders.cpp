#include "Nerova/models/model_folders.h"

#include "Nerova/core/private_folder.h"

#include <system_error>

namespace fs = std::filesystem;

namespace nerova {

namespace {
bool isSingleComponent(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos
        && name.find('\0') == std::string_view::npos;
}
} // namespace

bool isPlainFolderName(std::string_view name)
{
    return isSingleComponent(name) && name.front() != '.';
}

std::optional<fs::path> folderInside(const fs::path& root, std::string_view name)
{
    if (!isPlainFolderName(name))
        return std::nullopt;
    return root / fs::path(std::string(name));
}

bool removeInside(const fs::path& root, std::string_view name, bool allowHidden)
{
    if (root.empty() || !(allowHidden ? isSingleComponent(name) : isPlainFolderName(name)))
        return false;
    std::error_code ec;
    fs::remove_all(root / fs::path(std::string(name)), ec);
    return !ec;
}

void requireUsableFolder(const fs::path& folder)
{
    if (const auto refused = refusedFolder(folder))
        throw fs::filesystem_error("a folder that may not be used (another user's, or open to every user)",
                                   refused->path, std::make_error_code(std::errc::permission_denied));
}

bool hasVisibleEntries(const fs::path& folder)
{
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec)
        return false;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            return false;
        const std::string name = it->path().filename().string();
        if (!name.empty() && name.front() != '.')
            return true;
    }
    return false;
}

std::int64_t directorySize(const fs::path& folder)
{
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec)
        return 0;
    std::int64_t total = 0;
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        std::error_code itemError;
        if (fs::is_regular_file(it->symlink_status(itemError))) {
            const auto size = it->file_size(itemError);
            if (!itemError)
                total += static_cast<std::int64_t>(size);
        }
    }
    return total;
}

} // namespace nerova
