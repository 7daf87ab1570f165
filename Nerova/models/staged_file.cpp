#include "Nerova/models/staged_file.h"

#include "Nerova/core/private_folder.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace nerova {
namespace {

[[noreturn]] void fail(const char* what, const fs::path& path, int error)
{
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// Removes the entry `name` of the folder `dirFd` and, when it is a folder,
// everything below it; links are removed, never followed.
void removeEntry(int dirFd, const char* name)
{
    struct stat st {};
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    if (!S_ISDIR(st.st_mode)) {
        ::unlinkat(dirFd, name, 0);
        return;
    }
    const int fd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        if (DIR* dir = ::fdopendir(fd)) {
            while (const dirent* entry = ::readdir(dir)) {
                const std::string child = entry->d_name;
                if (child != "." && child != "..")
                    removeEntry(::dirfd(dir), child.c_str());
            }
            ::closedir(dir); // closes fd
        } else {
            ::close(fd);
        }
    }
    ::unlinkat(dirFd, name, AT_REMOVEDIR);
}

// The folder `name` inside `dirFd`, never through a link. With `create`, a
// missing folder is made and anything else standing there is replaced.
int openChildFolder(int dirFd, const std::string& name, bool create, const fs::path& path)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0)
            return fd;
        const int error = errno;
        if (!create)
            return -1;
        if (error == ELOOP || error == ENOTDIR)
            removeEntry(dirFd, name.c_str()); // a link or a file where a folder belongs
        else if (error != ENOENT)
            fail("cannot open a download folder", path, error);
        if (::mkdirat(dirFd, name.c_str(), 0700) != 0 && errno != EEXIST)
            fail("cannot create a download folder", path, errno);
    }
    fail("cannot open a download folder", path, ELOOP);
}

} // namespace

void UniqueFd::reset(int fd)
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

void UniqueFd::close(const fs::path& path)
{
    const int fd = std::exchange(fd_, -1);
    if (fd >= 0 && ::close(fd) != 0)
        fail("cannot close a downloaded file", path, errno);
}

void preparePrivateFolder(const fs::path& folder)
{
    if (const auto made = createPrivateFolders(folder.parent_path()))
        throw std::filesystem::filesystem_error("cannot create a folder", folder.parent_path(), made);
    const UniqueFd parent(::open(folder.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent)
        fail("cannot open the staging folder", folder.parent_path(), errno);
    const std::string name = folder.filename().string();
    struct stat st {};
    if (::fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0
        && (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()))
        removeEntry(parent.get(), name.c_str());
    if (::mkdirat(parent.get(), name.c_str(), 0700) != 0 && errno != EEXIST)
        fail("cannot create the partial-file folder", folder, errno);
    const UniqueFd self(::openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!self || ::fchmod(self.get(), 0700) != 0)
        fail("cannot make the partial-file folder private", folder, errno);
}

StagedFile::StagedFile(fs::path root, const fs::path& path)
    : root_(std::move(root))
    , path_(path)
{
    relative_ = path.lexically_normal().lexically_relative(root_.lexically_normal());
    if (relative_.empty() || relative_.is_absolute() || *relative_.begin() == ".." || *relative_.begin() == "."
        || !relative_.has_filename())
        fail("a download file lies outside its folder", path, EINVAL);
    for (const auto& part : relative_)
        if (part == "..")
            fail("a download file lies outside its folder", path, EINVAL);
}

bool StagedFile::openFolder(bool create)
{
    if (create) {
        if (const auto made = createPrivateFolders(root_))
            throw std::filesystem::filesystem_error("cannot create a folder", root_, made);
    }
    UniqueFd current(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!current) {
        if (!create && (errno == ENOENT || errno == ENOTDIR))
            return false;
        fail("cannot open a download folder", root_, errno);
    }
    for (auto it = relative_.begin(); std::next(it) != relative_.end(); ++it) {
        const int next = openChildFolder(current.get(), it->string(), create, path_);
        if (next < 0)
            return false;
        current.reset(next);
    }
    folder_ = std::move(current);
    return true;
}

std::optional<std::int64_t> StagedFile::regularSize() const
{
    struct stat st {};
    if (!folder_ || ::fstatat(folder_.get(), relative_.filename().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0
        || !S_ISREG(st.st_mode))
        return std::nullopt;
    return static_cast<std::int64_t>(st.st_size);
}

UniqueFd StagedFile::open(int flags, mode_t mode, const char* what) const
{
    if (!folder_)
        fail(what, path_, ENOENT);
    UniqueFd fd(::openat(folder_.get(), relative_.filename().c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd)
        fail(what, path_, errno);
    return fd;
}

void StagedFile::remove() const
{
    if (folder_)
        ::unlinkat(folder_.get(), relative_.filename().c_str(), 0);
}

void StagedFile::moveTo(const StagedFile& target) const
{
    if (!folder_ || !target.folder_)
        fail("cannot move a downloaded file into place", target.path_, ENOENT);
    if (::renameat(folder_.get(), relative_.filename().c_str(), target.folder_.get(),
                   target.relative_.filename().c_str())
        != 0)
        fail("cannot move a downloaded file into place", target.path_, errno);
}

} // namespace nerova
