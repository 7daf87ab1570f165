#include "Nerova/core/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace nerova {
namespace {

std::string kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISLNK(mode))
        return "a symbolic link";
    return "not a regular file";
}

} // namespace

RegularFile::~RegularFile()
{
    close();
}

RegularFile::RegularFile(RegularFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1))
    , size_(other.size_)
    , refusal_(other.refusal_)
    , errno_(other.errno_)
    , why_(std::move(other.why_))
{
}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept
{
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        size_ = other.size_;
        refusal_ = other.refusal_;
        errno_ = other.errno_;
        why_ = std::move(other.why_);
    }
    return *this;
}

void RegularFile::close() noexcept
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

RegularFile RegularFile::openAt(int folderFd, const char* path, bool followLinks)
{
    RegularFile out;
    auto refuse = [&](Refusal refusal, int error, std::string why) {
        out.close();
        out.refusal_ = refusal;
        out.errno_ = error;
        out.why_ = std::move(why);
        return std::move(out);
    };
    // A device is not even opened where the path already says what it is:
    // opening some devices does something (a tape rewinds, a watchdog arms).
    struct stat st {};
    if (::fstatat(folderFd, path, &st, followLinks ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
        return refuse(Refusal::cannotOpen, errno, std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        return refuse(Refusal::notRegular, 0, "is " + kindOf(st.st_mode));
    // Non-blocking, so that a FIFO put in the file's place meanwhile does
    // not wait for a writer; the descriptor decides.
    out.fd_ = ::openat(folderFd, path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (followLinks ? 0 : O_NOFOLLOW));
    if (out.fd_ < 0) {
        const int error = errno;
        return error == ELOOP && !followLinks ? refuse(Refusal::notRegular, 0, "is a symbolic link")
                                              : refuse(Refusal::cannotOpen, error, std::strerror(error));
    }
    if (::fstat(out.fd_, &st) != 0)
        return refuse(Refusal::cannotOpen, errno, std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        return refuse(Refusal::notRegular, 0, "is " + kindOf(st.st_mode));
    const int flags = ::fcntl(out.fd_, F_GETFL);
    if (flags >= 0)
        ::fcntl(out.fd_, F_SETFL, flags & ~O_NONBLOCK);
    out.size_ = static_cast<std::uint64_t>(st.st_size);
    return out;
}

RegularFile RegularFile::open(const std::filesystem::path& file)
{
    return openAt(AT_FDCWD, file.c_str(), true);
}

RegularFile RegularFile::openIn(int folderFd, const std::string& name)
{
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        RegularFile out;
        out.refusal_ = Refusal::cannotOpen;
        out.errno_ = EINVAL;
        out.why_ = "not a name inside the folder";
        return out;
    }
    return openAt(folderFd, name.c_str(), false);
}

RegularFile RegularFile::openNoFollow(const std::filesystem::path& file)
{
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) {
        RegularFile out;
        out.refusal_ = Refusal::cannotOpen;
        out.errno_ = errno;
        out.why_ = std::strerror(errno);
        return out;
    }
    RegularFile out = openIn(folderFd, file.filename().string());
    ::close(folderFd);
    return out;
}

long RegularFile::read(void* into, std::size_t count) const
{
    for (;;) {
        const ssize_t n = ::read(fd_, into, count);
        if (n < 0 && errno == EINTR)
            continue;
        return static_cast<long>(n);
    }
}

bool SmallFileText::missing() const
{
    return refusal == RegularFile::Refusal::cannotOpen && errorNumber == ENOENT;
}

SmallFileText readSmallRegularFile(const std::filesystem::path& file, std::uint64_t maxBytes)
{
    SmallFileText out;
    RegularFile opened = RegularFile::open(file);
    if (!opened) {
        out.refusal = opened.refusal();
        out.errorNumber = opened.errorNumber();
        out.why = opened.why();
        return out;
    }
    if (opened.size() > maxBytes) {
        out.refusal = RegularFile::Refusal::tooLarge;
        out.why = "is " + std::to_string(opened.size()) + " bytes, more than " + std::to_string(maxBytes);
        return out;
    }
    std::string text(static_cast<std::size_t>(opened.size()), '\0');
    std::size_t done = 0;
    while (done < text.size()) {
        const long n = opened.read(text.data() + done, text.size() - done);
        if (n < 0) {
            out.refusal = RegularFile::Refusal::cannotRead;
            out.errorNumber = errno;
            out.why = std::strerror(errno);
            return out;
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    text.resize(done); // a file that shrank meanwhile is read as it is now
    out.text = std::move(text);
    return out;
}

} // namespace nerova
