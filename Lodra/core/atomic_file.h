#pragma once
// Replacing a file so that a reader, or the next start after a crash, sees
// either the old contents or the new ones, never a truncated file.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

namespace lodra {

// Writes `bytes` to a temporary file in the target's folder, flushes it to
// disk, then renames it over `target`. The temporary name is short and
// hidden (".lodra-<16 hex digits>.tmp"), so a target name of any legal
// length can be written, and no folder scan for an extension picks it up.
// The new file gets `mode` under the umask: the default keeps it to its
// owner. The folder must exist. On failure the target is untouched, the
// temporary file is removed, and the error is returned.
// `beforeRename` (tests only) runs after the flush, just before the rename.
std::error_code writeFileAtomically(const std::filesystem::path& target, std::string_view bytes,
    const std::function<void()>& beforeRename = {}, mode_t mode = 0600);

// The same for a file that must not exist yet: when anything is at `target`
// already (a file, a link, a folder), it stays as it is and
// std::errc::file_exists is returned. The check and the rename are one
// step, so nothing that appears meanwhile is replaced either.
std::error_code writeNewFileAtomically(const std::filesystem::path& target, std::string_view bytes, mode_t mode = 0600);

// The same inside an open folder: `name` is an entry of `folderFd`, and the
// temporary file, the rename and the flush go through the descriptor, so a
// folder renamed or replaced by a link meanwhile is never left. `replace`
// false: as writeNewFileAtomically.
std::error_code writeFileAtomicallyIn(int folderFd, const std::string& name, std::string_view bytes, bool replace = true,
    const std::function<void()>& beforeRename = {}, mode_t mode = 0600);

// True for the name of a temporary file writeFileAtomically makes, or made
// in earlier versions (".<target name>.tmp-<8 hex digits>").
bool isAtomicTemporaryName(std::string_view fileName);

// Removes the temporary files an interrupted write left in `folder` (not in
// its subfolders). Only for a folder no write is under way in, such as the
// application's own at start-up. Returns how many were removed.
int removeStaleTemporaryFiles(const std::filesystem::path& folder);
// The same for an open folder.
int removeStaleTemporaryFilesIn(int folderFd);

// Creates `folder` and any missing parents, each folder it creates with mode
// 0700 (whatever the umask). Folders that exist are left as they are. The
// first failure is returned.
std::error_code createPrivateFolders(const std::filesystem::path& folder);

// Takes group and other access away from an existing folder or file that
// belongs to this user (an application folder made before it was created
// private). Nothing happens to a missing path, a symbolic link or another
// user's file; a failure to change the mode is returned.
std::error_code makePrivate(const std::filesystem::path& path);

} // namespace lodra
