#pragma once
// The libraries the dynamic loader maps along with a library, found where it
// finds them and checked as a module is (module_file.h) before any of them
// is mapped. A library cut short that comes with a module ends the process
// with SIGBUS as surely as the module cut short would, and so does one the
// program itself opens: whisper.cpp and ggml, sherpa-onnx and ONNX Runtime
// beside the engines' module, libnerova.so beside the application's library.
// Reads headers and dynamic sections only; nothing is mapped. Any thread.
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

// Where the loader finds `name` for the library or program at `neededBy`
// (whose names are `names`), which needs it or opens it by name: in the
// first of the folders the loader searches before the system's own that
// holds something of that name. Those are, in the loader's order,
// DT_RPATH (only without a DT_RUNPATH), the environment's LD_LIBRARY_PATH
// (not in a process of raised privileges) and DT_RUNPATH, with "$ORIGIN"
// standing for the folder of `neededBy` and an empty entry for the working
// folder. A `name` with a "/" is the path itself. nullopt when none holds
// it: the loader looks in the system's folders next.
std::optional<std::filesystem::path> libraryOnSearchPath(std::string_view name, const std::filesystem::path& neededBy,
                                                         const LibraryNames& names);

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
    // The first fault met; nothing is checked after it. A library the loader
    // finds nowhere, not even among the system's, is `missing`.
    std::optional<ModuleFileFault> fault;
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
// loaded, is given as `name`, unchecked.
std::variant<std::filesystem::path, ModuleFileFault> programLibrary(std::string_view name,
                                                                      const std::filesystem::path& program);

} // namespace nerova
