#pragma once
// File-system helpers for model folders, shared by the model library and the
// downloaders. Any thread; they touch only the paths they are given.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace nerova {

// True when `name` can stand as one folder directly inside a root folder: not
// empty, not "." or "..", no "/" and no NUL, and not hidden (a leading "."
// would never probe as a model and is kept for the library's own temporary
// folders). Variants, staging names and listed file names from outside are
// checked with it before they become paths.
bool isPlainFolderName(std::string_view name);

// `root`/`name` when `name` is a plain folder name, else nullopt.
std::optional<std::filesystem::path> folderInside(const std::filesystem::path& root, std::string_view name);

// The guarded recursive delete: removes `root`/`name` and everything below
// it, only when `name` is a plain folder name (or one of the library's own
// hidden temporary names, which `allowHidden` admits). A symbolic link is
// removed itself, never followed. Returns false when refused or when the
// removal failed; a missing item counts as removed.
bool removeInside(const std::filesystem::path& root, std::string_view name, bool allowHidden = false);

// Throws filesystem_error (permission denied, naming the folder) when the
// private folders' rule refuses `folder` (nerova::refusedFolder: another
// user's, open to every user's writes, or another user's link at its name).
// A downloader calls it on its staging folder before it makes anything there.
void requireUsableFolder(const std::filesystem::path& folder);

// True when the folder lists at least one entry whose name does not begin
// with "."; false when it is empty, holds only hidden entries, or cannot be
// listed (missing, not a folder, unreadable).
bool hasVisibleEntries(const std::filesystem::path& folder);

// Total byte size of every regular file below `folder`, hidden ones included;
// items that cannot be read add 0; 0 when the walk cannot start. Symbolic
// links are not followed.
std::int64_t directorySize(const std::filesystem::path& folder);

} // namespace nerova
