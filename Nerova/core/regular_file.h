#pragma once
// Opening a file that a user or another program named. Only a regular file is
// opened, and opening never waits: a FIFO, a device, a socket or a folder at
// the path is refused (checked on the opened descriptor, so a path swapped
// after the check cannot slip through), never read or waited on. Any thread.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace nerova {

// A read-only descriptor of a regular file; closed with the object.
class RegularFile {
public:
    enum class Refusal {
        none,
        cannotOpen, // errno() says why (ENOENT for a missing file)
        notRegular, // why() names what is there instead ("a FIFO", "a folder")
        tooLarge, // larger than the caller's limit
        cannotRead, // a read failed; errno() says why
    };

    RegularFile() = default;
    ~RegularFile();
    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    // Opens `file` for reading (following symbolic links). A path that is
    // not a regular file is refused before it is opened where the path says
    // so already, and on the descriptor otherwise; the open itself does not
    // block.
    static RegularFile open(const std::filesystem::path& file);
    // Opens `name`, an entry of the folder open at `folderFd`, for reading,
    // as open() does, but a symbolic link at that name is refused (as not
    // regular, "is a symbolic link") rather than followed: whatever the
    // folder holds, nothing outside it is opened.
    static RegularFile openIn(int folderFd, const std::string& name);
    // The same for the last part of `file` (the folders above it are
    // followed as they are).
    static RegularFile openNoFollow(const std::filesystem::path& file);

    [[nodiscard]] bool isOpen() const noexcept { return fd_ >= 0; }
    explicit operator bool() const noexcept { return isOpen(); }
    [[nodiscard]] int fd() const noexcept { return fd_; }
    // The file's size when it was opened.
    [[nodiscard]] std::uint64_t size() const noexcept { return size_; }
    [[nodiscard]] Refusal refusal() const noexcept { return refusal_; }
    [[nodiscard]] int errorNumber() const noexcept { return errno_; }
    // Why the file was refused, in English, for logs and error details.
    [[nodiscard]] const std::string& why() const noexcept { return why_; }

    // Reads up to `count` bytes at the current position; the number read (0
    // at the end), or -1 with errno set. Retries after interruptions.
    long read(void* into, std::size_t count) const;

private:
    static RegularFile openAt(int folderFd, const char* path, bool followLinks);
    void close() noexcept;

    int fd_ = -1;
    std::uint64_t size_ = 0;
    Refusal refusal_ = Refusal::none;
    int errno_ = 0;
    std::string why_;
};

// The whole text of a regular file of at most `maxBytes` bytes (the size is
// checked before anything is read, so a sparse file claiming gigabytes costs
// nothing). On refusal `text` is empty and `refusal`, `errorNumber` and `why`
// say why, as RegularFile does.
struct SmallFileText {
    std::optional<std::string> text;
    RegularFile::Refusal refusal = RegularFile::Refusal::none;
    int errorNumber = 0;
    std::string why;

    [[nodiscard]] bool missing() const;
};
SmallFileText readSmallRegularFile(const std::filesystem::path& file, std::uint64_t maxBytes);

} // namespace nerova
