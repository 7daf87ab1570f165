#pragma once
// Whether a shared library on disk is whole enough to hand to the dynamic
// loader, and built against the interface its caller was. The loader maps a
// library's segments as they are named in its headers, whether the file
// holds them or not, and a library cut short (a copy interrupted, a disk that
// filled up during an install) then ends the process with SIGBUS the first
// time a missing page is touched, long after dlopen returned. A module of
// another build (a partial copy, a package mixing two versions) loads
// cleanly and then has its calls land in the wrong functions. A program
// checks its own modules with this first: nothing of a refused module is
// run, not even its constructors.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nerova {

// What is wrong with a module, as the application words it.
enum class ModuleFault {
    missing, // no file by that name
    noPermission, // the system refuses to let us read it
    unreadable, // another error of the system's while it was read
    notRegularFile, // a folder, a FIFO, a device
    empty, // a file of no bytes
    cutShort, // the file ends before what its headers place in it
    notLibrary, // not an ELF shared library
    otherMachine, // a library for another kind of computer
    otherLibrary, // a whole library, but another than the one of its name (its SONAME says which)
    noInterfaceStamp, // a library without the stamp of the interface: not one of ours, or from an older build
    otherInterface, // built against another version of the interface
    cannotLoad, // the loader refused it (a library it needs is missing, say)
    noEntry, // opened, but without the entry point its caller looks up
    relativeFolder, // the loader would take it from a folder named relative to the working folder
};
inline constexpr ModuleFault lastModuleFault = ModuleFault::relativeFolder;

// The fault's name ("cutShort"), for logs and for carrying it in an error;
// and back (nullopt for any other text).
std::string_view moduleFaultName(ModuleFault fault);
std::optional<ModuleFault> moduleFaultFromName(std::string_view name);

struct ModuleFileFault {
    ModuleFault fault = ModuleFault::missing;
    // The module's file name, without its folder (a user may read it).
    std::string file;
    // cutShort: the file's length and the length its headers need, in bytes.
    std::uint64_t length = 0;
    std::uint64_t needed = 0;
    // For logs: the path and what is wrong, in English (the system's or the
    // loader's own words where there are some).
    std::string detail;

    [[nodiscard]] bool missing() const noexcept { return fault == ModuleFault::missing; }
};

// The fault as an error's arguments: the file's name, the fault's name and,
// when cut short, the two lengths; and back (nullopt for arguments that do
// not hold one).
std::vector<std::string> moduleFaultArgs(const ModuleFileFault& fault);
std::optional<ModuleFileFault> moduleFaultFromArgs(const std::vector<std::string>& args);

// Nothing when `file` is a regular file holding an ELF shared library for
// this machine whose headers, loadable segments and section header table lie
// inside the file, and (unless `interfaceStamp` is empty) whose interface
// note (module_stamp.h) holds `interfaceStamp`; else what is wrong. Reads
// the headers and notes only. Any thread.
std::optional<ModuleFileFault> moduleFileFault(const std::filesystem::path& file,
                                               std::string_view interfaceStamp = {});

// The interface stamp `file`'s note holds; nullopt when it has none or is
// not a whole library. For logs and tests.
std::optional<std::string> moduleInterfaceStamp(const std::filesystem::path& file);

} // namespace nerova
