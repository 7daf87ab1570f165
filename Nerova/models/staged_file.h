#pragma once
// The files of a download, reached below a folder of the downloader's own
// without following a symbolic link anywhere below it: a link planted in the
// staging or the partial folder never makes a download write, read, move or
// remove a file elsewhere. Any thread; each object is used by one thread.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>

namespace nerova {

// An open file descriptor, closed with the object.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd)
        : fd_(fd)
    {
    }
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept
        : fd_(std::exchange(other.fd_, -1))
    {
    }
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    [[nodiscard]] int get() const { return fd_; }
    [[nodiscard]] explicit operator bool() const { return fd_ >= 0; }
    void reset(int fd = -1);
    // Closes now; throws filesystem_error (naming `path`) when closing fails.
    void close(const std::filesystem::path& path);

private:
    int fd_ = -1;
};

// Makes `folder` a folder of this user that only this user can enter
// (0700): created when missing; a link, a file or another user's folder
// standing there is removed first (a link itself, never what it points to).
// Throws std::filesystem::filesystem_error.
void preparePrivateFolder(const std::filesystem::path& folder);

// One file at `relative` below `root`. `root` itself is trusted as given;
// every folder between it and the file is entered without following links.
class StagedFile {
public:
    // `path` must lie below `root` (no ".." left after normalising);
    // otherwise the constructor throws filesystem_error.
    StagedFile(std::filesystem::path root, const std::filesystem::path& path);

    // Opens the folder that holds the file. With `create`, missing folders
    // are made (0700) and a link or a file standing where a folder belongs
    // is replaced by a folder; without it, a folder that is missing or is
    // not a plain folder leaves the file absent (false). Throws
    // filesystem_error when the folder cannot be made or opened.
    bool openFolder(bool create);

    // The byte size of a regular file there (a link counts as none).
    [[nodiscard]] std::optional<std::int64_t> regularSize() const;
    // Opens the file with `flags` (O_NOFOLLOW and O_CLOEXEC added); throws
    // filesystem_error naming `what` when that fails. A link there fails
    // with ELOOP.
    [[nodiscard]] UniqueFd open(int flags, mode_t mode, const char* what) const;
    // Removes whatever file or link stands there; a missing one is fine.
    void remove() const;
    // Puts this file in place of `target`'s (replacing a file or link
    // there). Throws filesystem_error.
    void moveTo(const StagedFile& target) const;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path root_;
    std::filesystem::path relative_;
    std::filesystem::path path_;
    UniqueFd folder_;
};

} // namespace nerova
