#pragma once
// The libraries the dynamic loader maps along with a library, found where it
// finds them and checked as a module is (module_file.h) before any of them
// is mapped. A library cut short that comes with a module ends the process
// with SIGBUS as surely as the module cut short would, and so does one the
// program itself opens: whisper.cpp and ggml, sherpa-onnx and ONNX Runtime
// beside the engines' module, libnerova.so beside the application's library.
// Reads headers and dynamic sections only; nothing is mapped. Any thread.
#include "Nerova/core/loader_search.h"
#include "Nerova/core/module_file.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace nerova {

// What a library's dynamic section names: the library itself (DT_SONAME),
// the libraries it needs (DT_NEEDED, in order) and where to look for them
// (DT_RPATH, DT_RUNPATH), as written, "$ORIGIN" and all.
struct LibraryNames {
    std::string soname;
    std::vector<std::string> needed;
    std::optional<std::string> rpath;
    std::optional<std::string> runpath;
};

// Those of the library or program at `file`; nullopt when it is no ELF file
// of this machine whose dynamic section lies whole inside it. (A file without
// a dynamic section names nothing.)
std::optional<LibraryNames> libraryNames(const std::filesystem::path& file);

// An object the loader searches libraries for: its file, as the loader names
// it (its folder is the object's "$ORIGIN"), and its names.
struct SearchingObject {
    std::filesystem::path file;
    LibraryNames names;
};

// Where the loader finds a library.
struct LibraryLocation {
    enum class Kind {
        // `file`, reached through folders named from the root.
        found,
        // `file`, reached through the working folder: an empty or relative
        // entry of a search path, or a relative name. Whatever lies there is
        // whoever started the program's, or whoever could write where it was
        // started: such a library is never taken for one of the program's.
        relative,
        // None of the folders holds it: the loader looks among the system's
        // libraries next (/etc/ld.so.cache, the system's folders).
        system,
        // The loader may take it from a folder whose name, or whose search,
        // cannot be told here: nothing is said of it.
        cannotTell,
    };
    Kind kind = Kind::system;
    std::filesystem::path file;
};

// Where the loader finds `name` for `chain.front()`, which needs it or opens
// it by name; the rest of `chain` are the objects that brought that one in,
// nearest first (a library opened with dlopen has none). The folders are,
// in the loader's order (loader_search.h): when that object has no
// DT_RUNPATH, the DT_RPATH of it and of each that brought it in, then the
// program's (each object's DT_RPATH counts only without a DT_RUNPATH);
// LD_LIBRARY_PATH as the loader read it; that object's DT_RUNPATH. A `name`
// with a "/" (once its words are replaced) is that path.
LibraryLocation libraryOnSearchPath(std::string_view name, const std::vector<const SearchingObject*>& chain);

// What is wrong with the library at `file` that the loader takes for `name`:
// moduleFileFault's findings (no stamp: a library has none), or otherLibrary
// when the library names itself otherwise (a whole library, but not the one
// asked for). The fault names the file by `name`'s last part.
std::optional<ModuleFileFault> libraryFileFault(const std::filesystem::path& file, std::string_view name);

struct NeededLibrary {
    std::string name; // as it is needed
    std::filesystem::path file;
};

struct NeededLibraries {
    // Those found whole, in the order the loader meets them (breadth first).
    std::vector<NeededLibrary> found;
    // Those the loader may take from where this cannot tell: not checked.
    std::vector<std::string> unchecked;
    // The first fault met; nothing is checked after it. A library the loader
    // finds nowhere, not even among the system's, is `missing`; one it would
    // take through the working folder, `relativeFolder`.
    std::optional<ModuleFileFault> fault;
    // The file the fault is about, when the loader would take one.
    std::filesystem::path faultFile;
};

// The libraries the loader maps with the library at `library` (which
// moduleFileFault found whole), and theirs in turn, that this process has
// not loaded yet and that it finds on a search path (libraryOnSearchPath):
// the program's private libraries, found beside the library or through
// LD_LIBRARY_PATH; each checked with libraryFileFault. What the loader finds
// in the system's folders is the system's: it is neither listed nor checked.
NeededLibraries neededLibraries(const std::filesystem::path& library);

// The library `name` as the program at `program` opens it by name (dlopen
// without a folder): the file the loader would take (libraryOnSearchPath of
// the program), found whole and named as asked (libraryFileFault), with
// everything it needs (neededLibraries), to be opened by that path; else what
// is wrong with the first of them that is not, missing when the loader finds
// it nowhere. One the loader finds among the system's libraries only, or has
// loaded, or takes from where this cannot tell, is given as `name`,
// unchecked.
std::variant<std::filesystem::path, ModuleFileFault> programLibrary(std::string_view name,
                                                                      const std::filesystem::path& program);

} // namespace nerova
