#pragma once
// Where the dynamic loader looks for a library it maps by name, and which
// file there it takes, as glibc's loader does (elf/dl-load.c and
// elf/dl-hwcaps.c): in each folder of a search path, first the subfolders
// for what this processor can run (glibc-hwcaps/x86-64-v4 … v2, and before
// glibc 2.37 the older tls/x86_64 ones), then the folder itself; "$ORIGIN",
// "$LIB" and "$PLATFORM" replaced as the loader replaces them; a file it
// cannot open, or one for another machine, passed over as it passes it over.
// What the loader does that this cannot tell (a word whose value is not
// known, a subfolder it may or may not search) is said to be unknown, never
// guessed. Reads folders and file headers; maps nothing. Any thread.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nerova {

// A folder of a search path as the loader reads one entry.
struct SearchFolder {
    // The entry with its words replaced, without the trailing "/".
    // Relative (the empty entry: the working folder itself) as written.
    std::string folder;
    // false: the entry holds a word whose value cannot be told here.
    bool known = true;

    // Found through the working folder: whatever lies there is whoever
    // started the program's, or whoever could write where it was started.
    [[nodiscard]] bool relative() const { return folder.empty() || folder.front() != '/'; }
};

// The folders of the search path `path`, in order: DT_RPATH and DT_RUNPATH
// separate them with ':', LD_LIBRARY_PATH with ':' or ';'. "$ORIGIN" (or
// "${ORIGIN}") is `origin`, the folder of the file that holds the path as it
// was opened; an entry whose word has no value, and an entry of the same
// folder as an earlier one, are left out, as the loader leaves them out. A
// whole empty path names no folder at all.
std::vector<SearchFolder> searchFolders(std::string_view path, std::string_view separators,
                                        const std::filesystem::path& origin);

// `text` with the loader's words replaced, "$ORIGIN" as `origin` (a needed
// library's name may hold them too); `known` turns false when the value of
// one of them cannot be told here.
std::string withLoaderWords(std::string_view text, const std::filesystem::path& origin, bool& known);

// The folders of LD_LIBRARY_PATH as the loader read them when this process
// started (its environment then; none in a process of raised privileges),
// "$ORIGIN" being the program's folder.
const std::vector<SearchFolder>& libraryPathFolders();

// The program this process runs, as the loader names it (its folder is the
// program's "$ORIGIN").
const std::filesystem::path& programFile();

// A subfolder the loader tries in each folder before the folder itself.
struct SearchSubfolder {
    std::string path; // "glibc-hwcaps/x86-64-v3", "tls/x86_64"
    // false: the loader may or may not try it here (a setting of the
    // environment changes which, or this glibc's rule is not known).
    bool known = true;
};

// Those the loader of this process tries, most preferred first.
const std::vector<SearchSubfolder>& searchSubfolders();

// What the search of one list of folders comes to for a name.
struct SearchHit {
    enum class Kind {
        file,       // the loader takes `file`
        nowhere,    // no folder of the list holds it: the loader goes on with its next list
        cannotTell, // a folder or subfolder the loader may or may not search holds it
    };
    Kind kind = Kind::nowhere;
    std::filesystem::path file; // as the loader names it, made absolute
    bool relative = false;      // reached through a relative folder
};

// The loader's search for `name` in `folders`: each folder's subfolders,
// then the folder itself; a file it cannot open (missing, a dead link, one
// it may not read) or one for another machine passed over; one it can open
// taken, whole or not (the loader stops there, and fails if it is not a
// library). An error other than those of a missing or unreadable file in an
// existing folder ends the list, as it ends the loader's. (The loader
// remembers for the rest of the process a folder it once found missing: one
// made since, it no longer looks in; this looks in it.)
SearchHit searchFolderList(std::string_view name, const std::vector<SearchFolder>& folders);

// LD_LIBRARY_PATH `value` without its entries relative to the working
// folder (the empty entry, "lib", "$LIB/x"); nullopt when it has none.
std::optional<std::string> withoutRelativeFolders(std::string_view value);

// For a program's main(), first thing: when the library path the loader
// read names folders relative to where the program was started, starts it
// again (execv of /proc/self/exe with `argv`) without those, so that nothing
// the program maps from then on comes from there. Returns only when the
// program goes on in this process (nothing to drop, or the exec failed).
void startWithoutRelativeLibraryPath(char* argv[]);

} // namespace nerova
