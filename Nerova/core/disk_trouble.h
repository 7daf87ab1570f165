#pragma once
// Why the disk did not take a write, as a kind the application words with
// advice of its own: no free block, no room for another file (no free
// inode), a read-only file system, an I/O error (the disk may be failing),
// a refused permission, or anything else. The errno of the failed call is
// kept in a std::error_code all the way to where the user is told; the one
// case errno cannot tell (ENOSPC for a file that could not be made while
// blocks are free, or with no inode left) is looked at where the write
// failed, on the writing thread, and then crosses as an error of its own
// category that still compares equal to ENOSPC.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

namespace nerova {

enum class DiskCause {
    noSpace,      // ENOSPC with no free block, EDQUOT (a spent quota)
    noFreeFiles,  // ENOSPC: no inode left for another file, blocks free
    readOnly,     // EROFS
    ioError,      // EIO and its kin: the disk may be failing
    noPermission, // EACCES, EPERM
    nameTaken,    // EISDIR, ENOTDIR: a folder at a file's name, a file at a folder's
    other,        // anything else (a file too large, no memory, ...)
};
inline constexpr DiskCause lastDiskCause = DiskCause::other;

// The cause's name ("readOnly"), for logs and tests.
std::string_view diskCauseName(DiskCause cause);

// The category of an ENOSPC known to mean that no inode is left. Its errors
// compare equal to std::errc::no_space_on_device.
const std::error_category& noFreeFilesCategory();
[[nodiscard]] std::error_code noFreeFilesError();

// The cause of a failed write's error: errno values of the system's or the
// generic category, and noFreeFilesError(). An empty error has none.
[[nodiscard]] std::optional<DiskCause> diskCauseOf(std::error_code error);
[[nodiscard]] std::optional<DiskCause> diskCauseOfErrno(int error);

// What a file system has left for unprivileged writers.
struct FreeRoom {
    std::uint64_t blocks = 0;
    std::uint64_t inodes = 0;
    bool inodesCounted = true; // false where the file system keeps no count (btrfs)
};
// The file system's room at `path`, or at the nearest folder above it that
// exists; nullopt when it cannot be asked.
[[nodiscard]] std::optional<FreeRoom> freeRoomAt(const std::filesystem::path& path);

// `error` as the cause the user is told: an ENOSPC becomes
// noFreeFilesError() when `room` shows no inode left but blocks free, or
// when the call that failed made a file (`creating`) while blocks are free.
// Any other error is returned as it is.
[[nodiscard]] std::error_code refineNoSpace(std::error_code error, const std::optional<FreeRoom>& room, bool creating);
// The same, asking the file system at `where` (only for an ENOSPC). On the
// thread whose write failed, never on one that must not wait for the disk.
[[nodiscard]] std::error_code diskErrorAt(std::error_code error, const std::filesystem::path& where, bool creating = false);

// The error a write of `bytes` bytes in `folder` meets now, told as
// diskErrorAt tells it; none when the disk takes it. For a write whose own
// error was lost on its way (a library that says only that it failed): a
// hidden file is made there, filled, flushed and removed. On a thread that
// may wait for the disk.
[[nodiscard]] std::error_code writeTrialError(const std::filesystem::path& folder, std::size_t bytes);
// Its cause, `other` when the trial write went through (the disk took it
// now, so why it did not before is not known).
[[nodiscard]] DiskCause writeTrialCause(const std::filesystem::path& folder, std::size_t bytes);

} // namespace nerova
