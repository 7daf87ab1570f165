#include "Lodra/core/atomic_file.h"

#include "Nerova/core/private_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <stdio.h>
#include <string>

namespace lodra {
namespace {

std::error_code lastError()
{
    return {errno, std::generic_category()};
}

bool isHex(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
}

constexpr std::string_view tempPrefix = ".lodra-";
constexpr std::string_view tempSuffix = ".tmp";
constexpr size_t tempDigits = 16;

} // namespace

bool isAtomicTemporaryName(std::string_view name)
{
    if (name.size() == tempPrefix.size() + tempDigits + tempSuffix.size() && name.starts_with(tempPrefix)
        && name.ends_with(tempSuffix) && isHex(name.substr(tempPrefix.size(), tempDigits)))
        return true;
    // Earlier versions: "." + the target's name + ".tmp-" + 8 hex digits.
    constexpr std::string_view oldMark = ".tmp-";
    return name.size() > 1 + oldMark.size() + 8 && name.front() == '.'
        && name.substr(name.size() - 8 - oldMark.size(), oldMark.size()) == oldMark
        && isHex(name.substr(name.size() - 8));
}

int removeStaleTemporaryFiles(const std::filesystem::path& folder)
{
    int removed = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const auto name = it->path().filename().string();
        std::error_code typeError;
        if (isAtomicTemporaryName(name) && it->symlink_status(typeError).type() == std::filesystem::file_type::regular
            && std::filesystem::remove(it->path(), typeError))
            ++removed;
    }
    return removed;
}

int removeStaleTemporaryFilesIn(int folderFd)
{
    int removed = 0;
    const int listFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (dir == nullptr) {
        if (listFd >= 0)
            ::close(listFd);
        return 0;
    }
    while (const dirent* entry = ::readdir(dir)) {
        struct stat st {};
        if (isAtomicTemporaryName(entry->d_name) && ::fstatat(folderFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISREG(st.st_mode) && ::unlinkat(folderFd, entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(dir);
    return removed;
}

std::error_code createPrivateFolders(const std::filesystem::path& folder)
{
    return nerova::createPrivateFolders(folder);
}

std::error_code makePrivate(const std::filesystem::path& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT ? std::error_code() : lastError();
    if (S_ISLNK(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) == 0)
        return {};
    if (::chmod(path.c_str(), st.st_mode & 07700) != 0)
        return lastError();
    return {};
}

namespace {

enum class Existing { replace, keep };

// Writes `name` inside the open folder `folderFd`: the temporary file, the
// rename and the flush of the folder all go through the descriptor.
std::error_code writeAtomicallyIn(int folderFd, const std::string& name, std::string_view bytes,
    const std::function<void()>& beforeRename, mode_t mode, Existing existing)
{
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        char buffer[40];
        std::snprintf(buffer, sizeof buffer, "%.*s%016llx%.*s", int(tempPrefix.size()), tempPrefix.data(),
                      static_cast<unsigned long long>(QRandomGenerator::global()->generate64()),
                      int(tempSuffix.size()), tempSuffix.data());
        temporary = buffer;
        fd = ::openat(folderFd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST)
            return lastError();
    }
    if (fd < 0)
        return lastError();
    auto fail = [&](std::error_code ec) {
        ::close(fd);
        ::unlinkat(folderFd, temporary.c_str(), 0);
        return ec;
    };
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(lastError());
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0)
        return fail(lastError());
    if (::close(fd) != 0) {
        const auto ec = lastError();
        ::unlinkat(folderFd, temporary.c_str(), 0);
        return ec;
    }
    if (beforeRename)
        beforeRename();
    int renamed = existing == Existing::replace
        ? ::renameat(folderFd, temporary.c_str(), folderFd, name.c_str())
        : ::renameat2(folderFd, temporary.c_str(), folderFd, name.c_str(), RENAME_NOREPLACE);
    if (renamed != 0 && existing == Existing::keep && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without the flag: a hard link fails as well when the
        // name is taken.
        renamed = ::linkat(folderFd, temporary.c_str(), folderFd, name.c_str(), 0);
        if (renamed == 0)
            ::unlinkat(folderFd, temporary.c_str(), 0);
    }
    if (renamed != 0) {
        const auto ec = lastError();
        ::unlinkat(folderFd, temporary.c_str(), 0);
        return ec;
    }
    // Make the rename itself durable.
    ::fsync(folderFd);
    return {};
}

std::error_code writeAtomically(const std::filesystem::path& target, std::string_view bytes,
    const std::function<void()>& beforeRename, mode_t mode, Existing existing)
{
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return lastError();
    const auto error = writeAtomicallyIn(folderFd, target.filename().string(), bytes, beforeRename, mode, existing);
    ::close(folderFd);
    return error;
}

} // namespace

std::error_code writeFileAtomically(const std::filesystem::path& target, std::string_view bytes,
    const std::function<void()>& beforeRename, mode_t mode)
{
    return writeAtomically(target, bytes, beforeRename, mode, Existing::replace);
}

std::error_code writeNewFileAtomically(const std::filesystem::path& target, std::string_view bytes, mode_t mode)
{
    return writeAtomically(target, bytes, {}, mode, Existing::keep);
}

std::error_code writeFileAtomicallyIn(int folderFd, const std::string& name, std::string_view bytes, bool replace,
    const std::function<void()>& beforeRename, mode_t mode)
{
    return writeAtomicallyIn(folderFd, name, bytes, beforeRename, mode, replace ? Existing::replace : Existing::keep);
}

} // namespace lodra
