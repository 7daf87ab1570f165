#include "Lodra/updates/update_package.h"

#include "Lodra/updates/version_compare.h"
#include "Nerova/core/log.h"

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace lodra {
namespace {

bool sodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

template <size_t N>
bool decodeBase64Exactly(std::string_view text, std::array<unsigned char, N>& out)
{
    size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \t\r\n", &length, &end,
                          sodium_base64_VARIANT_ORIGINAL)
        != 0)
        return false;
    return length == N && end == text.data() + text.size();
}

std::string systemError(const std::string& what, const fs::path& path)
{
    return what + " " + path.string() + ": " + std::strerror(errno);
}

PackageError error(PackageError::Kind kind, std::string detail)
{
    return PackageError{kind, std::move(detail)};
}

// The components of an archive path with "." and empty ones dropped; nothing
// when the path is absolute or climbs with "..".
std::optional<std::vector<std::string>> safeComponents(std::string_view path)
{
    if (path.empty() || path.front() == '/')
        return std::nullopt;
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view part = path.substr(start, end - start);
        if (part == "..")
            return std::nullopt;
        if (!part.empty() && part != ".")
            parts.emplace_back(part);
        start = end + 1;
    }
    return parts;
}

std::string joined(const std::vector<std::string>& parts)
{
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty())
            out += '/';
        out += part;
    }
    return out;
}

// A link's target stays inside the folder when it is relative, climbs with
// ".." only at its start, and no further than the link's own depth. Later
// components may pass through other links, each of which stays inside by the
// same rule, so the whole path does.
bool linkStaysInside(const std::vector<std::string>& linkPath, std::string_view target)
{
    if (target.empty() || target.front() == '/')
        return false;
    size_t climbs = 0;
    bool descending = false;
    size_t start = 0;
    while (start <= target.size()) {
        size_t end = target.find('/', start);
        if (end == std::string_view::npos)
            end = target.size();
        const std::string_view part = target.substr(start, end - start);
        if (part == "..") {
            if (descending)
                return false;
            ++climbs;
        } else if (!part.empty() && part != ".") {
            descending = true;
        }
        start = end + 1;
    }
    const size_t depth = linkPath.empty() ? 0 : linkPath.size() - 1; // folders above the link
    return climbs <= depth;
}

// What an unpacked file or folder may allow: read and execute as the
// archive says, writing for the owner only, never set-user-ID, set-group-ID
// or sticky. The owner may always read and write what is theirs.
mode_t normalisedMode(mode_t archived)
{
    return (archived & 0755) | 0600;
}

struct ReadArchive {
    archive* a = archive_read_new();
    ~ReadArchive() { archive_read_free(a); }
};

struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(Fd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
    Fd& operator=(Fd&& o) noexcept
    {
        if (this != &o) {
            if (fd >= 0)
                ::close(fd);
            fd = std::exchange(o.fd, -1);
        }
        return *this;
    }
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

std::string archiveError(archive* a)
{
    const char* why = archive_error_string(a);
    return why ? why : "unknown error";
}

// Writes entries below one folder through file descriptors: every folder on
// the way is opened without following links, so nothing can be written
// through a link, whatever the archive holds.
class FolderWriter {
public:
    explicit FolderWriter(Fd root) : root_(std::move(root)) {}

    // The folder that holds the last component of `parts`, created as
    // needed; -1 with `why` set when a component is not a real folder.
    Fd openParent(const std::vector<std::string>& parts, bool create, std::string& why)
    {
        Fd current(::dup(root_.fd));
        for (size_t i = 0; i + 1 < parts.size(); ++i) {
            int next = ::openat(current.fd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next < 0 && errno == ENOENT && create) {
                if (::mkdirat(current.fd, parts[i].c_str(), 0755) != 0 && errno != EEXIST) {
                    why = "cannot create folder " + parts[i] + ": " + std::strerror(errno);
                    return Fd();
                }
                next = ::openat(current.fd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            }
            if (next < 0) {
                why = (errno == ELOOP || errno == ENOTDIR) ? "through a link or file: " + joined(parts)
                                                            : "cannot open folder " + parts[i] + ": " + std::strerror(errno);
                linkInPath_ = errno == ELOOP || errno == ENOTDIR;
                return Fd();
            }
            current = Fd(next);
        }
        return current;
    }

    [[nodiscard]] bool linkInPath() const { return linkInPath_; }

private:
    Fd root_;
    bool linkInPath_ = false;
};

// Removes what is at `name` in `parent` unless it is a folder (a later entry
// of the same name replaces an earlier file or link, as tar does).
void removeNonFolder(int parent, const char* name)
{
    struct stat st{};
    if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
        ::unlinkat(parent, name, 0);
}

std::optional<PackageError> unpack(const fs::path& archivePath, int destinationFd, const ExtractLimits& limits)
{
    ReadArchive in;
    if (!in.a)
        return error(PackageError::Kind::fileSystem, "out of memory");
    archive_read_support_format_tar(in.a);
    archive_read_support_filter_gzip(in.a);
    archive_read_support_filter_xz(in.a);
    archive_read_support_filter_bzip2(in.a);
    archive_read_support_filter_zstd(in.a);
    if (archive_read_open_filename(in.a, archivePath.c_str(), 64 * 1024) != ARCHIVE_OK) {
        // Opening reads the first block: a file that is there but is no
        // archive is damaged, not unreadable.
        const bool readable = ::access(archivePath.c_str(), R_OK) == 0;
        return error(readable ? PackageError::Kind::damaged : PackageError::Kind::cannotRead, archiveError(in.a));
    }

    FolderWriter writer{Fd(::dup(destinationFd))};
    std::uint64_t entries = 0;
    std::uint64_t total = 0;
    archive_entry* entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(in.a, &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status < ARCHIVE_WARN)
            return error(PackageError::Kind::damaged, archiveError(in.a));
        if (++entries > limits.maxEntries)
            return error(PackageError::Kind::tooLarge, "more than " + std::to_string(limits.maxEntries) + " entries");

        const char* rawPath = archive_entry_pathname(entry);
        const std::string name = rawPath ? rawPath : "";
        const auto parts = safeComponents(name);
        if (!parts)
            return error(PackageError::Kind::unsafeEntry, "path outside the folder: " + name);
        if (parts->empty())
            continue; // "./" itself

        const char* hardlink = archive_entry_hardlink(entry);
        const mode_t type = archive_entry_filetype(entry);
        std::optional<std::vector<std::string>> linkTarget;
        if (hardlink) {
            linkTarget = safeComponents(hardlink);
            if (!linkTarget || linkTarget->empty())
                return error(PackageError::Kind::unsafeEntry, "hard link outside the folder: " + name + " -> " + hardlink);
        } else if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink(entry);
            if (!target || !linkStaysInside(*parts, target))
                return error(PackageError::Kind::unsafeEntry,
                             "link leading out of the folder: " + name + " -> " + (target ? target : ""));
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            return error(PackageError::Kind::unsafeEntry, "not a file, folder or link: " + name);
        }

        std::string why;
        Fd parent = writer.openParent(*parts, true, why);
        if (parent.fd < 0)
            return error(writer.linkInPath() ? PackageError::Kind::unsafeEntry : PackageError::Kind::fileSystem,
                         name + ": " + why);
        const char* leaf = parts->back().c_str();
        const mode_t mode = normalisedMode(archive_entry_perm(entry));

        if (hardlink) {
            Fd targetParent = writer.openParent(*linkTarget, false, why);
            if (targetParent.fd < 0)
                return error(PackageError::Kind::unsafeEntry, name + " -> " + hardlink + ": " + why);
            // A hard link to a symbolic link is that link again at another
            // place, where its target may lead elsewhere: it is made as a
            // link of its own, checked from where it lands.
            struct stat targetStat{};
            const char* targetLeaf = linkTarget->back().c_str();
            if (::fstatat(targetParent.fd, targetLeaf, &targetStat, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(targetStat.st_mode)) {
                std::string target(static_cast<size_t>(targetStat.st_size) + 1, '\0');
                const ssize_t length = ::readlinkat(targetParent.fd, targetLeaf, target.data(), target.size());
                if (length < 0 || static_cast<size_t>(length) >= target.size())
                    return error(PackageError::Kind::damaged, "cannot read link " + std::string(hardlink));
                target.resize(static_cast<size_t>(length));
                if (!linkStaysInside(*parts, target))
                    return error(PackageError::Kind::unsafeEntry,
                                 "hard link to a link leading out of the folder: " + name + " -> " + hardlink + " -> " + target);
                removeNonFolder(parent.fd, leaf);
                if (::symlinkat(target.c_str(), parent.fd, leaf) != 0)
                    return error(PackageError::Kind::fileSystem, "cannot create link " + name + ": " + std::strerror(errno));
                continue;
            }
            removeNonFolder(parent.fd, leaf);
            if (::linkat(targetParent.fd, targetLeaf, parent.fd, leaf, 0) != 0)
                return error(PackageError::Kind::damaged, "cannot link " + name + " -> " + hardlink + ": " + std::strerror(errno));
        } else if (type == AE_IFDIR) {
            if (::mkdirat(parent.fd, leaf, 0700) != 0 && errno != EEXIST)
                return error(PackageError::Kind::fileSystem, "cannot create folder " + name + ": " + std::strerror(errno));
            Fd folder(::openat(parent.fd, leaf, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (folder.fd < 0)
                return error(PackageError::Kind::unsafeEntry, "a link or file stands where folder " + name + " goes");
            ::fchmod(folder.fd, mode | 0700);
        } else if (type == AE_IFLNK) {
            removeNonFolder(parent.fd, leaf);
            if (::symlinkat(archive_entry_symlink(entry), parent.fd, leaf) != 0)
                return error(PackageError::Kind::fileSystem, "cannot create link " + name + ": " + std::strerror(errno));
        } else {
            // The file's apparent size counts, holes of a sparse entry too:
            // that is what the installed folder takes wherever it is copied.
            const la_int64_t declared = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
            if (declared < 0 || static_cast<std::uint64_t>(declared) > limits.maxTotalBytes - total)
                return error(PackageError::Kind::tooLarge, "unpacked size above the limit at " + name);
            total += static_cast<std::uint64_t>(declared);
            removeNonFolder(parent.fd, leaf);
            Fd file(::openat(parent.fd, leaf, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (file.fd < 0)
                return error(errno == EEXIST ? PackageError::Kind::unsafeEntry : PackageError::Kind::fileSystem,
                             "cannot create " + name + ": " + std::strerror(errno));
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            for (;;) {
                const int r = archive_read_data_block(in.a, &block, &size, &offset);
                if (r == ARCHIVE_EOF)
                    break;
                if (r < ARCHIVE_WARN)
                    return error(PackageError::Kind::damaged, name + ": " + archiveError(in.a));
                if (offset < 0 || static_cast<std::uint64_t>(offset) + size > static_cast<std::uint64_t>(declared))
                    return error(PackageError::Kind::damaged, name + ": data beyond the size the archive gives");
                const auto* bytes = static_cast<const char*>(block);
                size_t written = 0;
                while (written < size) {
                    const ssize_t n = ::pwrite(file.fd, bytes + written, size - written, offset + static_cast<off_t>(written));
                    if (n < 0) {
                        if (errno == EINTR)
                            continue;
                        return error(PackageError::Kind::fileSystem, "cannot write " + name + ": " + std::strerror(errno));
                    }
                    written += static_cast<size_t>(n);
                }
            }
            // Sparse tails: the file is as long as the archive says.
            if (declared > 0 && ::ftruncate(file.fd, declared) != 0)
                return error(PackageError::Kind::fileSystem, "cannot size " + name + ": " + std::strerror(errno));
            if (::fchmod(file.fd, mode) != 0)
                return error(PackageError::Kind::fileSystem, "cannot set the mode of " + name + ": " + std::strerror(errno));
        }
    }
    if (entries == 0)
        return error(PackageError::Kind::damaged, "the archive is empty");
    return std::nullopt;
}

} // namespace

std::optional<Ed25519PublicKey> decodePublicKey(std::string_view base64)
{
    Ed25519PublicKey key{};
    if (!decodeBase64Exactly(base64, key))
        return std::nullopt;
    return key;
}

std::optional<PackageError> verifyFileSignature(const fs::path& file, std::string_view signatureBase64,
                                                const Ed25519PublicKey& key)
{
    if (!sodiumReady())
        return error(PackageError::Kind::badSignature, "libsodium could not start");
    std::array<unsigned char, crypto_sign_BYTES> signature{};
    if (!decodeBase64Exactly(signatureBase64, signature))
        return error(PackageError::Kind::badSignature, "the signature is not 64 bytes of base64");

    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return error(PackageError::Kind::cannotRead, systemError("cannot open", file));
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return error(PackageError::Kind::cannotRead, "not a readable file: " + file.string());
    }
    // Ed25519 signs the message as a whole: map the file rather than read it.
    const size_t size = static_cast<size_t>(st.st_size);
    const unsigned char* bytes = nullptr;
    void* mapped = MAP_FAILED;
    static const unsigned char empty = 0;
    if (size == 0) {
        bytes = &empty;
    } else {
        mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapped == MAP_FAILED) {
            ::close(fd);
            return error(PackageError::Kind::cannotRead, systemError("cannot map", file));
        }
        bytes = static_cast<const unsigned char*>(mapped);
    }
    const bool valid = crypto_sign_verify_detached(signature.data(), bytes, size, key.data()) == 0;
    if (mapped != MAP_FAILED)
        ::munmap(mapped, size);
    ::close(fd);
    if (!valid)
        return error(PackageError::Kind::badSignature, "the signature does not match the archive");
    return std::nullopt;
}

std::optional<PackageError> extractArchive(const fs::path& archive, const fs::path& destination,
                                           const ExtractLimits& limits)
{
    std::error_code ec;
    if (fs::exists(fs::symlink_status(destination, ec)))
        return error(PackageError::Kind::fileSystem, destination.string() + " already exists");
    if (::mkdir(destination.c_str(), 0700) != 0)
        return error(PackageError::Kind::fileSystem, systemError("cannot create", destination));
    std::optional<PackageError> failure;
    {
        Fd folder(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        failure = folder.fd < 0 ? error(PackageError::Kind::fileSystem, systemError("cannot open", destination))
                                : unpack(archive, folder.fd, limits);
    }
    if (failure) {
        fs::remove_all(destination, ec);
        return failure;
    }
    // The package's folders are the user's own, readable as installed
    // programs usually are.
    fs::permissions(destination, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                                     | fs::perms::others_read | fs::perms::others_exec, ec);
    return std::nullopt;
}

std::optional<fs::path> findPackageRoot(const fs::path& unpacked, std::string_view program)
{
    std::error_code ec;
    auto holdsProgram = [&](const fs::path& folder) {
        return fs::is_regular_file(folder / "bin" / std::string(program), ec);
    };
    if (holdsProgram(unpacked))
        return unpacked;
    std::optional<fs::path> only;
    for (const auto& child : fs::directory_iterator(unpacked, ec)) {
        if (only)
            return std::nullopt;
        only = child.path();
    }
    if (only && fs::is_directory(fs::symlink_status(*only, ec)) && holdsProgram(*only))
        return only;
    return std::nullopt;
}

std::optional<PackageError> checkPackageLinks(const fs::path& packageRoot)
{
    std::error_code ec;
    // Folder links are not followed: each link is judged from where it
    // stands, by the same rule as while unpacking, with the package folder
    // as the top.
    fs::recursive_directory_iterator it(packageRoot, fs::directory_options::none, ec);
    if (ec)
        return error(PackageError::Kind::fileSystem, "cannot read " + packageRoot.string() + ": " + ec.message());
    for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            return error(PackageError::Kind::fileSystem, "cannot read " + packageRoot.string() + ": " + ec.message());
        if (!it->is_symlink(ec))
            continue;
        const fs::path relative = it->path().lexically_relative(packageRoot);
        const auto parts = safeComponents(relative.generic_string());
        const fs::path target = fs::read_symlink(it->path(), ec);
        if (ec || !parts || !linkStaysInside(*parts, target.generic_string()))
            return error(PackageError::Kind::unsafeEntry,
                         "link leading out of the package folder: " + relative.generic_string() + " -> " + target.generic_string());
    }
    return std::nullopt;
}

std::optional<std::string> keyFileValue(const fs::path& file, std::string_view key)
{
    Fd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st{};
    if (fd.fd < 0 || ::fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 64 * 1024)
        return std::nullopt;
    std::string text(static_cast<size_t>(st.st_size), '\0');
    size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(fd.fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    text.resize(got);
    const std::string prefix = std::string(key) + "=";
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string_view line(text.data() + start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.starts_with(prefix) && line.size() > prefix.size())
            return std::string(line.substr(prefix.size()));
        start = end + 1;
    }
    return std::nullopt;
}

std::optional<std::string> packageVersion(const fs::path& packageRoot)
{
    return keyFileValue(packageRoot / "share" / "lodra" / "package-info", "version");
}

std::optional<PackageError> checkPackageVersion(const fs::path& packageRoot, std::string_view announced,
                                                std::string_view running)
{
    const auto held = packageVersion(packageRoot);
    if (!held)
        return error(PackageError::Kind::damaged, "the package says no version");
    // The signature covers the archive, not the feed: a feed that names
    // another version than the archive holds is not believed.
    if (compareVersions(*held, announced) != 0)
        return error(PackageError::Kind::unsafeEntry,
                     "the archive holds version " + *held + ", the feed says " + std::string(announced));
    if (compareVersions(*held, running) <= 0)
        return error(PackageError::Kind::unsafeEntry,
                     "the archive holds version " + *held + ", not newer than " + std::string(running));
    return std::nullopt;
}

} // namespace lodra
