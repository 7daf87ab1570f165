#pragma once
// The program's own folders are its user's alone: each one it creates gets
// mode 0700 whatever the umask, parents included, and a folder it finds must
// belong to the user and be closed to writes by everyone else before
// anything in it is read or written. Any thread.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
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
    // What belongs to another user is a link (at the name, or on the way
    // from it), not a folder.
    bool link = false;
    // Where the name leads through the user's own links, when what is wrong
    // is not what stands at the name itself: a link on the way, or the
    // folder at the end. Empty: what stands at the name.
    std::filesystem::path at;
};

// Nothing when the folder at `folder` is this user's and only its owner and
// group may write in it, or when nothing is there; otherwise why it may not
// be used. A link at the name is refused unless `throughLinks`, when it is
// followed only if it is the user's own (another user's link is refused as
// theirs, `otherOwner` with `link`) and the folder it leads to is judged.
std::optional<ForeignFolder> foreignFolder(const std::filesystem::path& folder, bool throughLinks = false);

// Nothing when a folder of the program's may be made in `home` (the folder
// XDG_DATA_HOME or XDG_CONFIG_HOME names, say), or when nothing is there
// yet: it is the user's or the system's (root's), reached only through
// links of theirs, and no other user may replace what is in it (nobody else
// may write in it, or only under the sticky bit, as in /tmp). Otherwise why
// not: another user could take the program's folder away and put one of
// their own in its place.
std::optional<ForeignFolder> foreignHome(const std::filesystem::path& home);
// The same for a folder already open (its descriptor).
std::optional<ForeignFolder> foreignFolder(int folderFd);

// A folder that may not be used, and why.
struct RefusedFolder {
    std::filesystem::path path;
    ForeignFolder why;
};

// The rule every folder the program reads its own files from or writes into
// goes through. The folder `root` is made in (its parent: the data or config
// home) must pass foreignHome; `root` may be reached through the user's own
// link (a data folder moved to another disk, a dotfile manager's folder);
// each folder from `root` down to `folder` (at or below `root`; empty:
// `root` itself) must then stand there itself, never as a link. Nothing when
// every one of them is usable or not there yet (what is missing is made
// private when it is made); otherwise the first that is not (the home
// first), and why. Any thread.
std::optional<RefusedFolder> refusedFolder(const std::filesystem::path& root, const std::filesystem::path& folder = {});

// What is wrong with a refused folder, in English, for logs: "<path> is a
// link that belongs to another user (uid 1001)", naming what is wrong (the
// link, or the folder it leads to), never what it would have led to.
std::string refusalLogLine(const RefusedFolder& refused);

} // namespace nerova
