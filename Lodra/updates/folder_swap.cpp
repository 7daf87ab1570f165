#include "Lodra/updates/folder_swap.h"

#include "Nerova/core/log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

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
// folder holds; whatever stood at the marker's name before goes.
std::optional<PackageError> writeMarker(const fs::path& folder, const std::string& id)
{
    const fs::path file = folder / swapMarkerName;
    const std::string text = "swap=" + id + "\nversion=" + packageVersion(folder).value_or("") + "\n";
    ::unlink(file.c_str());
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return error(systemError("cannot write", file));
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    const std::string why = written ? std::string() : systemError("cannot write", file);
    ::close(fd);
    if (!written)
        return error(why);
    return std::nullopt;
}

void removeMarker(const fs::path& folder)
{
    ::unlink((folder / swapMarkerName).c_str());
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

SwapRecovery recoverInterruptedSwap(const fs::path& installed, const fs::path& runningProgram)
{
    const fs::path aside = asideOf(installed);
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(aside, ec)))
        return SwapRecovery::nothing;
    const auto marker = readMarker(aside);
    if (!marker || packageVersion(aside) != marker->version) {
        nerova::logInfo("[update] " + aside.string() + " was not set aside by an update: left as it is");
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
        removeMarker(installed);
        nerova::logWarning("[update] an update was cut off between its renames: put version " + marker->version
                           + " back in " + installed.string());
        return SwapRecovery::restored;
    }

    const auto current = readMarker(installed);
    if (!isCompletePackage(installed) || !current || current->id != marker->id) {
        nerova::logInfo("[update] " + aside.string() + " was set aside by another update than the one in "
                        + installed.string() + ": left as it is");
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
    nerova::logInfo("[update] removed the copy of version " + marker->version + " an update left beside "
                    + installed.string());
    return SwapRecovery::removedAside;
}

std::optional<PackageError> exchangeFolders(const fs::path& installed, const fs::path& replacement, const SwapSteps& steps)
{
    // What an earlier swap cut off left behind is repaired (or cleared)
    // before this one.
    recoverInterruptedSwap(installed);
    if (steps.atomicExchange) {
        if (::renameat2(AT_FDCWD, replacement.c_str(), AT_FDCWD, installed.c_str(), RENAME_EXCHANGE) == 0)
            return std::nullopt;
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
            return error(systemError("cannot exchange with", installed));
    }
    // No atomic exchange on this file system: move the old folder aside, the
    // new one in, and the old one to where the new one was. A kill between
    // the first two renames leaves no install but the old one beside it,
    // marked, which the next start (or swap) puts back.
    const fs::path aside = asideOf(installed);
    std::error_code ec;
    if (fs::symlink_status(aside, ec).type() != fs::file_type::not_found)
        return error(aside.string() + " is in the way");
    const std::string id = newSwapId();
    if (auto failed = writeMarker(installed, id))
        return failed;
    if (auto failed = writeMarker(replacement, id)) {
        removeMarker(installed);
        return failed;
    }
    if (::rename(installed.c_str(), aside.c_str()) != 0) {
        const std::string why = systemError("cannot move aside", installed);
        removeMarker(installed);
        removeMarker(replacement);
        return error(why);
    }
    if (steps.betweenRenames && !steps.betweenRenames())
        return error("stopped between the renames");
    if (::rename(replacement.c_str(), installed.c_str()) != 0) {
        const std::string why = systemError("cannot move into place", replacement);
        if (::rename(aside.c_str(), installed.c_str()) == 0)
            removeMarker(installed);
        removeMarker(replacement);
        return error(why);
    }
    if (::rename(aside.c_str(), replacement.c_str()) != 0)
        fs::remove_all(aside, ec);
    else
        removeMarker(replacement);
    removeMarker(installed);
    return std::nullopt;
}

} // namespace lodra
