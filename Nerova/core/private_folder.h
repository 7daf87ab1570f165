#pragma once
// The program's own folders are its user's alone: each one it creates gets
// mode 0700 whatever the umask, parents included, and a folder it finds must
// belong to the user and be closed to writes by everyone else before
// anything in it is read or written. Any thread.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <system_error>

namespace nerova {

// Creates `folder` and any missing parents, each folder it creates with mode
// 0700 (whatever the umask). Folders that exist are left as they are. The
// first failure is returned.
std::error_code createPrivateFolders(const std::filesystem::path& folder);

// Why a folder the program keeps its data in may not be used.
struct ForeignFolder {
    enum class Why {
        notFolder,     // a link, a file or anything else stands at the name
        otherOwner,    // it belongs to another user (`owner`)
        openToOthers,  // every user may write in it
    };
    Why why = Why::notFolder;
    uid_t owner = 0;
};

// Nothing when the folder at `folder` is this user's and only its owner and
// group may write in it, or when nothing is there; otherwise why it may not
// be used. A link at the name is refused unless `throughLinks`, when the
// folder it leads to is judged.
std::optional<ForeignFolder> foreignFolder(const std::filesystem::path& folder, bool throughLinks = false);
// The same for a folder already open (its descriptor).
std::optional<ForeignFolder> foreignFolder(int folderFd);

} // namespace nerova
