#pragma once
// Replacing a file so that a reader, or the next start after a crash, sees
// either the old contents or the new ones, never a truncated file.
#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>

namespace lodra {

// Writes `bytes` to a temporary file in the target's folder (a hidden name
// that does not end in the target's extension), flushes it to disk, then
// renames it over `target`. The folder must exist. On failure the target is
// untouched, the temporary file is removed, and the error is returned.
// `beforeRename` (tests only) runs after the flush, just before the rename.
std::error_code writeFileAtomically(const std::filesystem::path& target, std::string_view bytes,
    const std::function<void()>& beforeRename = {});

} // namespace lodra
