#include "Lodra/updates/folder_swap.h"

#include "Lodra/core/atomic_file.h"
#include "Nerova/core/log.h"
#include "Nerova/core/private_folder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <algorithm>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace lodra {
namespace {

std::string systemError(const std::string& what, const fs::path& path)
{
    return what + " " + path.string() + ": " + std::strerror(errno);
}

PackageError error(std::string detail)
{
    return PackageError{PackageError::Kind::fileSystem, std::move(detail)};
}

fs::path asideOf(const fs::path& installed)
{
    return installed.string() + ".old";
}

using Flush = std::function<int(int fd)>;

// fsync(2), or what a test puts in its place.
int flushFd(const Flush& flush, int fd)
{
    return flush ? flush(fd) : ::fsync(fd);
}

// Flushes the folder at `folder` itself: its entries as the renames and the
// files made in it left them. Empty, or why not.
std::string flushFolder(const fs::path& folder, const Flush& flush)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return systemError("cannot open", folder);
    const std::string why = flushFd(flush, fd) == 0 ? std::string() : systemError("cannot flush", folder);
    ::close(fd);
    return why;
}

// No package nests its folders anywhere near this deep.
constexpr int maxFlushDepth = 128;

// Flushes every file and folder below the open folder `folderFd` (named
// `where`), and then the folder. Links are flushed with the folder that
// holds them; folders are opened without following links. Empty, or why
// not.
std::string flushTree(int folderFd, const fs::path& where, const Flush& flush, int depth)
{
    if (depth > maxFlushDepth)
        return where.string() + ": folders nested too deep to flush";
    std::vector<std::pair<std::string, unsigned char>> entries;
    {
        const int listFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* list = listFd < 0 ? nullptr : ::fdopendir(listFd);
        if (!list) {
            if (listFd >= 0)
                ::close(listFd);
            return systemError("cannot read", where);
        }
        while (const dirent* entry = ::readdir(list)) {
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..")
                entries.emplace_back(entry->d_name, entry->d_type);
        }
        ::closedir(list);
    }
    for (auto& [name, type] : entries) {
        if (type == DT_UNKNOWN) {
            struct stat st{};
            if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                return systemError("cannot inspect", where / name);
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
        }
        if (type != DT_DIR && type != DT_REG)
            continue;
        const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (type == DT_DIR ? O_DIRECTORY : 0);
        const int fd = ::openat(folderFd, name.c_str(), flags);
        if (fd < 0)
            return systemError("cannot open", where / name);
        std::string why = type == DT_DIR ? flushTree(fd, where / name, flush, depth + 1)
            : flushFd(flush, fd) == 0    ? std::string()
                                         : systemError("cannot flush", where / name);
        ::close(fd);
        if (!why.empty())
            return why;
    }
    return flushFd(flush, folderFd) == 0 ? std::string() : systemError("cannot flush", where);
}

// Every file and folder of the folder that is to move in, on the disk.
std::optional<PackageError> flushReplacement(const fs::path& replacement, const Flush& flush)
{
    const int fd = ::open(replacement.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return PackageError{PackageError::Kind::fileSystem, systemError("cannot open", replacement)};
    const std::string why = flushTree(fd, replacement, flush, 0);
    ::close(fd);
    if (!why.empty())
        return PackageError{PackageError::Kind::fileSystem, why};
    return std::nullopt;
}

// After a rename: the folders whose entries it changed, on the disk. A
// failure changes nothing that could be undone: it is logged.
void flushParents(const std::vector<fs::path>& folders, const Flush& flush)
{
    std::vector<fs::path> done;
    for (const fs::path& folder : folders) {
        const fs::path parent = folder.parent_path().empty() ? fs::path(".") : folder.parent_path();
        if (std::find(done.begin(), done.end(), parent) != done.end())
            continue;
        done.push_back(parent);
        if (const std::string why = flushFolder(parent, flush); !why.empty())
            nerova::logWarning("[update] " + why);
    }
}

// 128 random bits as 32 hexadecimal digits.
std::string newSwapId()
{
    std::random_device random;
    std::string id;
    for (int i = 0; i < 4; ++i) {
        char word[9];
        std::snprintf(word, sizeof word, "%08x", static_cast<unsigned>(random()));
        id += word;
    }
    return id;
}

struct SwapMarker {
    std::string id;
    std::string version;
};

// The marker at the top of `folder`, when it is a plain file that names a
// swap and a version.
std::optional<SwapMarker> readMarker(const fs::path& folder)
{
    const fs::path file = folder / swapMarkerName;
    auto id = keyFileValue(file, "swap");
    auto version = keyFileValue(file, "version");
    if (!id || id->size() != 32 || id->find_first_not_of("0123456789abcdef") != std::string::npos || !version)
        return std::nullopt;
    return SwapMarker{std::move(*id), std::move(*version)};
}

// Writes the marker of swap `id` into `folder`, naming the version the
// folder holds, and flushes it and the folder; whatever stood at the
// marker's name before goes.
std::optional<PackageError> writeMarker(const fs::path& folder, const std::string& id, const Flush& flush)
{
    const fs::path file = folder / swapMarkerName;
    const std::string text = "swap=" + id + "\nversion=" + packageVersion(folder).value_or("") + "\n";
    ::unlink(file.c_str());
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return error(systemError("cannot write", file));
    const bool written
        = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && flushFd(flush, fd) == 0;
    const std::string why = written ? std::string() : systemError("cannot write", file);
    ::close(fd);
    if (!written)
        return error(why);
    if (std::string unflushed = flushFolder(folder, flush); !unflushed.empty())
        return error(std::move(unflushed));
    return std::nullopt;
}

void removeMarker(const fs::path& folder)
{
    ::unlink((folder / swapMarkerName).c_str());
}

// Which folder `path` is (not what a link there leads to): its device and
// inode, which a rename keeps and a copy does not. Empty when there is no
// such folder.
std::string folderIdentity(const fs::path& path)
{
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return {};
    return std::to_string(static_cast<unsigned long long>(st.st_dev)) + ":"
        + std::to_string(static_cast<unsigned long long>(st.st_ino));
}

// How the install is named in a record: the same for a path with "..", a
// link on the way, or a missing last part.
std::string installName(const fs::path& installed)
{
    std::error_code ec;
    const fs::path resolved = fs::weakly_canonical(installed, ec);
    return (ec ? installed.lexically_normal() : resolved).string();
}

// A swap of two renames under way: its id, the install, and the two
// folders it moves (folderIdentity): the install, which it sets aside, and
// the replacement, which it moves in.
struct SwapRecord {
    std::string id;
    std::string installed;
    std::string aside;
    std::string replacement;
};

// Whether `path` belongs to this user and no one else may write it.
bool ownedAndPrivate(const struct stat& st)
{
    return st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The record in `folder`, when both are this user's alone to write; a
// record anyone else could have written is not believed.
std::optional<SwapRecord> readRecord(const fs::path& folder)
{
    struct stat st{};
    if (folder.empty() || ::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !ownedAndPrivate(st))
        return std::nullopt;
    const fs::path file = folder / swapRecordName;
    if (::lstat(file.c_str(), &st) != 0)
        return std::nullopt;
    if (!S_ISREG(st.st_mode) || !ownedAndPrivate(st)) {
        nerova::logWarning("[update] " + file.string() + " is not a file of this user's alone: not believed");
        return std::nullopt;
    }
    auto id = keyFileValue(file, "swap");
    auto installed = keyFileValue(file, "installed");
    auto aside = keyFileValue(file, "aside");
    auto replacement = keyFileValue(file, "replacement");
    if (!id || !installed || !aside || !replacement)
        return std::nullopt;
    return SwapRecord{std::move(*id), std::move(*installed), std::move(*aside), std::move(*replacement)};
}

// Whether anything stands where a record would be, believed or not (when
// that cannot be told: yes).
bool recordStands(const fs::path& folder)
{
    if (folder.empty())
        return false;
    struct stat st{};
    if (::lstat((folder / swapRecordName).c_str(), &st) == 0)
        return true;
    return errno != ENOENT && errno != ENOTDIR;
}

std::optional<PackageError> writeRecord(const fs::path& folder, const SwapRecord& record)
{
    if (folder.empty())
        return error("no folder to record the swap in");
    // Nothing is made or written in a data folder that is not the user's
    // alone (nor in a home that is not theirs).
    if (const auto refused = nerova::refusedFolder(folder))
        return error(nerova::refusalLogLine(*refused) + ": the swap is not recorded there");
    if (const auto failed = createPrivateFolders(folder))
        return error("cannot create " + folder.string() + ": " + failed.message());
    const std::string text = "swap=" + record.id + "\ninstalled=" + record.installed + "\naside=" + record.aside
        + "\nreplacement=" + record.replacement + "\n";
    if (const auto failed = writeFileAtomically(folder / swapRecordName, text, {}, 0600))
        return error("cannot write " + (folder / swapRecordName).string() + ": " + failed.message());
    if (!readRecord(folder))
        return error(folder.string() + " is not this user's alone to write: the swap is not recorded there");
    return std::nullopt;
}

// Removes the record of swap `id` (a record of another swap stays).
void dropRecord(const fs::path& folder, const std::string& id)
{
    const auto record = readRecord(folder);
    if (record && record->id == id)
        ::unlink((folder / swapRecordName).c_str());
}

// Whether `record` is of a swap of `installed`.
bool recordsInstall(const std::optional<SwapRecord>& record, const fs::path& installed)
{
    return record && record->installed == installName(installed);
}

// A marker of ours at the top of a whole install that `record` does not
// claim (a swap's that is over, or one no swap of this user wrote) goes: a
// copy of the install would carry it along. The record claims the marker of
// either folder its swap moves, whichever install it names: a program
// started from the folder a swap set aside takes that folder for its
// install.
void removeUnclaimedMarker(const fs::path& installed, const std::optional<SwapRecord>& record)
{
    const auto marker = readMarker(installed);
    if (!marker || !isCompletePackage(installed))
        return;
    const std::string identity = folderIdentity(installed);
    if (record && marker->id == record->id && (identity == record->replacement || identity == record->aside))
        return;
    removeMarker(installed);
    nerova::logInfo("[update] removed a marker no update under way claims from " + installed.string());
}

// Whether `file` lies inside `folder`. Undecidable counts as inside.
bool liesInside(const fs::path& file, const fs::path& folder)
{
    std::error_code ec;
    const fs::path where = fs::weakly_canonical(file, ec);
    if (ec)
        return true;
    const fs::path top = fs::canonical(folder, ec);
    if (ec)
        return true;
    const fs::path relative = where.lexically_relative(top);
    return !relative.empty() && *relative.begin() != "..";
}

} // namespace

fs::path runningProgramPath()
{
    std::error_code ec;
    fs::path program = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : program;
}

bool isCompletePackage(const fs::path& folder)
{
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(folder / "bin" / "lodra", ec))
        && fs::is_regular_file(fs::symlink_status(folder / "share" / "lodra" / "package-info", ec));
}

namespace {

SwapRecovery recover(const fs::path& installed, const fs::path& recordFolder, const fs::path& runningProgram,
                     const Flush& flush)
{
    const fs::path aside = asideOf(installed);
    const std::optional<SwapRecord> believed = readRecord(recordFolder);
    std::error_code ec;
    const bool asideThere = fs::is_directory(fs::symlink_status(aside, ec));
    if (!believed && recordStands(recordFolder)) {
        // A record no one can vouch for says nothing, and it is no proof
        // that no swap is under way either: every folder and marker stays
        // until the record is this user's own again.
        nerova::logWarning("[update] " + (recordFolder / swapRecordName).string()
                           + " is not believed: " + installed.string() + " and what lies beside it are left as they are");
        return asideThere ? SwapRecovery::leftAlone : SwapRecovery::nothing;
    }
    std::optional<SwapRecord> record = believed;
    if (!recordsInstall(record, installed))
        record.reset();
    if (!asideThere) {
        // Nothing set aside: whatever swap the record names is over.
        if (record)
            dropRecord(recordFolder, record->id);
        removeUnclaimedMarker(installed, record ? std::nullopt : believed);
        return SwapRecovery::nothing;
    }
    const auto marker = readMarker(aside);
    if (!record || !marker || marker->id != record->id || folderIdentity(aside) != record->aside
        || packageVersion(aside) != marker->version) {
        nerova::logInfo("[update] " + aside.string() + " was not set aside by an update under way: left as it is");
        removeUnclaimedMarker(installed, believed);
        return SwapRecovery::leftAlone;
    }

    if (fs::symlink_status(installed, ec).type() == fs::file_type::not_found) {
        // The swap was cut off between its two renames: the old version
        // goes back.
        if (!isCompletePackage(aside)) {
            nerova::logWarning("[update] no " + installed.string() + ", and the copy an update set aside is not whole: left as it is");
            return SwapRecovery::failed;
        }
        if (::rename(aside.c_str(), installed.c_str()) != 0) {
            nerova::logWarning("[update] " + systemError("cannot put back", aside));
            return SwapRecovery::failed;
        }
        flushParents({installed}, flush);
        removeMarker(installed);
        dropRecord(recordFolder, record->id);
        nerova::logWarning("[update] an update was cut off between its renames: put version " + marker->version
                           + " back in " + installed.string());
        return SwapRecovery::restored;
    }

    const auto current = readMarker(installed);
    if (!isCompletePackage(installed) || !current || current->id != marker->id
        || folderIdentity(installed) != record->replacement) {
        nerova::logInfo("[update] " + aside.string() + " was set aside by another update than the one in "
                        + installed.string() + ": left as it is");
        removeUnclaimedMarker(installed, believed);
        return SwapRecovery::leftAlone;
    }
    if (!runningProgram.empty() && liesInside(runningProgram, aside)) {
        nerova::logWarning("[update] " + aside.string() + " holds the running program: left as it is");
        return SwapRecovery::leftAlone;
    }
    // The swap was cut off after its second rename: the old copy is all
    // that is left of it.
    fs::remove_all(aside, ec);
    if (ec) {
        nerova::logWarning("[update] cannot remove the old copy " + aside.string() + ": " + ec.message());
        return SwapRecovery::failed;
    }
    removeMarker(installed);
    dropRecord(recordFolder, record->id);
    nerova::logInfo("[update] removed the copy of version " + marker->version + " an update left beside "
                    + installed.string());
    return SwapRecovery::removedAside;
}

} // namespace

SwapRecovery recoverInterruptedSwap(const fs::path& installed, const fs::path& recordFolder, const fs::path& runningProgram)
{
    return recover(installed, recordFolder, runningProgram, {});
}

std::optional<PackageError> exchangeFolders(const fs::path& installed, const fs::path& replacement,
                                            const fs::path& recordFolder, const SwapSteps& steps)
{
    // What an earlier swap cut off left behind is repaired (or cleared)
    // before this one.
    recover(installed, recordFolder, runningProgramPath(), steps.flush);
    // What moves in is on the disk before anything moves: the kernel writes
    // a new file's data back long after its name, so a power cut after the
    // swap could otherwise leave files of the right size full of zeros in
    // the install.
    if (auto failed = flushReplacement(replacement, steps.flush))
        return failed;
    if (steps.atomicExchange) {
        if (::renameat2(AT_FDCWD, replacement.c_str(), AT_FDCWD, installed.c_str(), RENAME_EXCHANGE) == 0) {
            flushParents({installed, replacement}, steps.flush);
            return std::nullopt;
        }
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
            return error(systemError("cannot exchange with", installed));
    }
    // No atomic exchange on this file system: move the old folder aside, the
    // new one in, and the old one to where the new one was. A kill between
    // the first two renames leaves no install but the old one beside it,
    // marked and recorded, which the next start (or swap) puts back.
    const fs::path aside = asideOf(installed);
    std::error_code ec;
    if (fs::symlink_status(aside, ec).type() != fs::file_type::not_found)
        return error(aside.string() + " is in the way");
    const SwapRecord record{newSwapId(), installName(installed), folderIdentity(installed), folderIdentity(replacement)};
    if (record.aside.empty() || record.replacement.empty())
        return error("not two folders: " + installed.string() + ", " + replacement.string());
    if (auto failed = writeRecord(recordFolder, record))
        return failed;
    const auto undo = [&] {
        removeMarker(installed);
        removeMarker(replacement);
        dropRecord(recordFolder, record.id);
    };
    if (auto failed = writeMarker(installed, record.id, steps.flush)) {
        undo();
        return failed;
    }
    if (auto failed = writeMarker(replacement, record.id, steps.flush)) {
        undo();
        return failed;
    }
    if (::rename(installed.c_str(), aside.c_str()) != 0) {
        const std::string why = systemError("cannot move aside", installed);
        undo();
        return error(why);
    }
    if (steps.betweenRenames && !steps.betweenRenames())
        return error("stopped between the renames");
    if (::rename(replacement.c_str(), installed.c_str()) != 0) {
        const std::string why = systemError("cannot move into place", replacement);
        if (::rename(aside.c_str(), installed.c_str()) == 0)
            undo();
        return error(why);
    }
    if (::rename(aside.c_str(), replacement.c_str()) != 0)
        fs::remove_all(aside, ec);
    else
        removeMarker(replacement);
    flushParents({installed, replacement}, steps.flush);
    removeMarker(installed);
    dropRecord(recordFolder, record.id);
    return std::nullopt;
}

} // namespace lodra
