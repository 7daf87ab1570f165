#include "Lodra/live/sessions_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

namespace lodra {
namespace {

constexpr const char* asideName = "Unreadable";
constexpr int maxAsideChoices = 20;

std::error_code lastError()
{
    return {errno, std::generic_category()};
}

bool isFolder(int folderFd, const char* name)
{
    struct stat st {};
    return ::fstatat(folderFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// A real folder of that name inside `folderFd` (made when missing), or -1.
int openOwnFolder(int folderFd, const std::string& name)
{
    if (::mkdirat(folderFd, name.c_str(), 0700) != 0 && errno != EEXIST)
        return -1;
    return ::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Empties the folder open at `fd` (its own descriptor; closed here) and
// removes it from `parentFd` under `name`. Nothing is followed: entries are
// opened with O_NOFOLLOW and removed by name.
std::error_code removeTree(int parentFd, const std::string& name, int depth)
{
    constexpr int maxDepth = 32;
    if (depth > maxDepth)
        return std::make_error_code(std::errc::filename_too_long);
    const int fd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? std::error_code() : lastError();
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        const std::error_code error = lastError();
        ::close(fd);
        return error;
    }
    std::vector<std::string> files;
    std::vector<std::string> folders;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string entryName = entry->d_name;
        if (entryName == "." || entryName == "..")
            continue;
        const bool folder = entry->d_type == DT_DIR || (entry->d_type == DT_UNKNOWN && isFolder(fd, entry->d_name));
        (folder ? folders : files).push_back(entryName);
    }
    std::error_code first;
    for (const std::string& file : files)
        if (::unlinkat(fd, file.c_str(), 0) != 0 && errno != ENOENT && !first)
            first = lastError();
    for (const std::string& folder : folders)
        if (auto error = removeTree(fd, folder, depth + 1); error && !first)
            first = error;
    ::closedir(dir);
    if (!first && ::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        first = lastError();
    return first;
}

} // namespace

SessionsFolder::SessionsFolder(std::filesystem::path path)
    : path_(std::move(path))
    , fd_(::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC))
{
    if (fd_ >= 0 && (refusal_ = nerova::foreignFolder(fd_)))
        ::close(std::exchange(fd_, -1));
}

SessionsFolder::~SessionsFolder()
{
    if (fd_ >= 0)
        ::close(fd_);
}

SessionsFolder::SessionsFolder(SessionsFolder&& other) noexcept
    : path_(std::move(other.path_))
    , fd_(std::exchange(other.fd_, -1))
    , refusal_(other.refusal_)
{
}

std::vector<std::string> SessionsFolder::journalNames() const
{
    std::vector<std::string> names;
    if (fd_ < 0)
        return names;
    const int listFd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (dir == nullptr) {
        if (listFd >= 0)
            ::close(listFd);
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() <= 8 || !name.ends_with(".journal"))
            continue;
        // A link or anything else named like a journal is listed, so that
        // it is refused once and set aside; a folder stays where it is.
        if (entry->d_type == DT_DIR || (entry->d_type == DT_UNKNOWN && isFolder(fd_, entry->d_name)))
            continue;
        names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

nerova::RegularFile SessionsFolder::open(const std::string& name) const
{
    if (fd_ < 0)
        return nerova::RegularFile::openNoFollow(path_ / name); // refused the same way: the folder is missing
    return nerova::RegularFile::openIn(fd_, name);
}

bool SessionsFolder::has(const std::string& name) const
{
    struct stat st {};
    return fd_ >= 0 && ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

QDateTime SessionsFolder::modified(const std::string& name) const
{
    struct stat st {};
    if (fd_ < 0 || ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return {};
    return QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec, Qt::UTC)
        .addMSecs(st.st_mtim.tv_nsec / 1'000'000);
}

int SessionsFolder::create(const std::string& name) const
{
    if (fd_ < 0) {
        errno = refusal_ ? EACCES : ENOENT;
        return -1;
    }
    return ::openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

std::error_code SessionsFolder::remove(const std::string& name) const
{
    if (fd_ < 0)
        return {};
    if (::unlinkat(fd_, name.c_str(), 0) == 0 || errno == ENOENT)
        return {};
    const std::error_code error = lastError();
    // A read-only file system refuses even the removal of what is not there.
    struct stat st {};
    if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
        return {};
    return error;
}

std::error_code SessionsFolder::removeFolder(const std::string& name) const
{
    if (fd_ < 0 || !isFolder(fd_, name.c_str()))
        return {};
    return removeTree(fd_, name, 0);
}

std::error_code SessionsFolder::write(const std::string& name, std::string_view bytes) const
{
    if (fd_ < 0)
        return std::make_error_code(std::errc::no_such_file_or_directory);
    const std::string temporary = name + ".new";
    ::unlinkat(fd_, temporary.c_str(), 0); // left by a write cut short
    const int fd = ::openat(fd_, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return lastError();
    std::error_code error;
    for (std::size_t done = 0; !error && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno != EINTR)
            error = lastError();
        else if (n > 0)
            done += static_cast<std::size_t>(n);
    }
    if (!error && ::fdatasync(fd) != 0)
        error = lastError();
    ::close(fd);
    if (!error && ::renameat(fd_, temporary.c_str(), fd_, name.c_str()) != 0)
        error = lastError();
    if (error)
        ::unlinkat(fd_, temporary.c_str(), 0);
    else
        ::fsync(fd_);
    return error;
}

std::error_code SessionsFolder::setAside(const std::vector<std::string>& names, std::string* into) const
{
    if (fd_ < 0)
        return std::make_error_code(std::errc::no_such_file_or_directory);
    int asideFd = -1;
    std::string aside;
    for (int choice = 1; asideFd < 0 && choice <= maxAsideChoices; ++choice) {
        aside = choice == 1 ? std::string(asideName) : std::string(asideName) + "-" + std::to_string(choice);
        asideFd = openOwnFolder(fd_, aside);
    }
    if (asideFd < 0)
        return lastError();
    std::error_code first;
    for (const std::string& name : names) {
        if (!has(name) || isFolder(fd_, name.c_str()))
            continue;
        // Never over anything already there.
        int moved = -1;
        for (int n = 1; moved != 0 && n <= maxAsideChoices; ++n) {
            const std::string target = n == 1 ? name : name + "-" + std::to_string(n);
            moved = ::renameat2(fd_, name.c_str(), asideFd, target.c_str(), RENAME_NOREPLACE);
            if (moved != 0 && (errno == EINVAL || errno == ENOSYS)) {
                // A file system without the flag: a hard link fails as well
                // when the name is taken.
                moved = ::linkat(fd_, name.c_str(), asideFd, target.c_str(), 0);
                if (moved == 0)
                    ::unlinkat(fd_, name.c_str(), 0);
            }
            if (moved != 0 && errno != EEXIST)
                break;
        }
        if (moved != 0 && !first)
            first = lastError();
    }
    ::fsync(asideFd);
    ::fsync(fd_);
    ::close(asideFd);
    if (into)
        *into = aside;
    return first;
}

} // namespace lodra
