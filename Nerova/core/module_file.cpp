#include "Nerova/core/module_file.h"

#include "Nerova/core/elf_file.h"
#include "Nerova/core/module_stamp.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <vector>

namespace nerova {
namespace {

using elf::Ehdr;
using elf::inside;
using elf::ownClass;
using elf::ownData;
using elf::ownMachine;
using elf::Phdr;
using elf::readAt;
using elf::Shdr;

ModuleFileFault fault(const std::filesystem::path& file, ModuleFault kind, const std::string& what)
{
    return {kind, file.filename().string(), 0, 0, file.string() + " " + what};
}

ModuleFileFault cutShort(const std::filesystem::path& file, std::uint64_t length, std::uint64_t needed)
{
    return {ModuleFault::cutShort, file.filename().string(), length, needed,
            file.string() + " is cut short (" + std::to_string(length) + " of " + std::to_string(needed) + " bytes)"};
}

ModuleFileFault systemError(const std::filesystem::path& file, const std::string& doing, int error)
{
    const ModuleFault kind = error == ENOENT || error == ENOTDIR ? ModuleFault::missing
                             : error == EACCES || error == EPERM ? ModuleFault::noPermission
                                                                 : ModuleFault::unreadable;
    return fault(file, kind, doing + ": " + std::strerror(error));
}

constexpr std::uint64_t padded(std::uint64_t size)
{
    return (size + 3) / 4 * 4;
}

// The description of the interface note among the notes of `segment` (which
// lies inside the file); nullopt when it holds none.
std::optional<std::string> interfaceNote(int fd, const Phdr& segment)
{
    // The notes of a library are a few hundred bytes.
    if (segment.p_filesz > 64 * 1024)
        return std::nullopt;
    std::vector<char> notes(segment.p_filesz);
    if (!readAt(fd, notes.data(), notes.size(), segment.p_offset))
        return std::nullopt;
    std::uint64_t at = 0;
    while (inside(at, 12, notes.size())) {
        std::uint32_t nameSize = 0;
        std::uint32_t descriptionSize = 0;
        std::uint32_t type = 0;
        std::memcpy(&nameSize, notes.data() + at, 4);
        std::memcpy(&descriptionSize, notes.data() + at + 4, 4);
        std::memcpy(&type, notes.data() + at + 8, 4);
        const std::uint64_t name = at + 12;
        const std::uint64_t description = name + padded(nameSize);
        if (!inside(name, padded(nameSize), notes.size()) || !inside(description, descriptionSize, notes.size()))
            return std::nullopt;
        if (type == interfaceNoteType && nameSize == sizeof interfaceNoteOwner
            && std::memcmp(notes.data() + name, interfaceNoteOwner, sizeof interfaceNoteOwner) == 0) {
            std::string stamp(notes.data() + description, descriptionSize);
            stamp.resize(std::strlen(stamp.c_str()));
            return stamp;
        }
        at = description + padded(descriptionSize);
    }
    return std::nullopt;
}

// The checks of moduleFileFault; the interface stamp found goes to `stamp`.
std::optional<ModuleFileFault> examine(const std::filesystem::path& file, std::optional<std::string>& stamp)
{
    elf::Descriptor d;
    // Non-blocking: a FIFO in the library's place is refused, not waited on.
    d.fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (d.fd < 0)
        return systemError(file, "cannot be opened", errno);
    struct stat info {};
    if (::fstat(d.fd, &info) != 0)
        return systemError(file, "cannot be examined", errno);
    if (!S_ISREG(info.st_mode))
        return fault(file, ModuleFault::notRegularFile, "is not a regular file");
    const auto length = static_cast<std::uint64_t>(info.st_size);
    if (length == 0)
        return fault(file, ModuleFault::empty, "is empty");

    Ehdr header{};
    if (length < sizeof header)
        return cutShort(file, length, sizeof header);
    if (!readAt(d.fd, &header, sizeof header, 0))
        return systemError(file, "cannot be read", errno);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
        return fault(file, ModuleFault::notLibrary, "is not a shared library (no ELF header)");
    if (header.e_ident[EI_CLASS] != ownClass || header.e_ident[EI_DATA] != ownData || header.e_machine != ownMachine)
        return fault(file, ModuleFault::otherMachine, "is a library for another kind of computer");
    if (header.e_ident[EI_VERSION] != EV_CURRENT || header.e_type != ET_DYN)
        return fault(file, ModuleFault::notLibrary, "is not a shared library");
    if (header.e_phnum == 0 || header.e_phentsize != sizeof(Phdr))
        return fault(file, ModuleFault::notLibrary, "has no usable program headers");

    // Whole: the file reaches as far as the farthest byte any of its headers
    // places in it, be it a segment the loader maps or a section it does not
    // (the symbols, the section names): a copy cut anywhere is told as such,
    // with the length the file should have.
    std::uint64_t needed = sizeof header;
    const auto reach = [&needed](std::uint64_t offset, std::uint64_t size) {
        // Past what 64 bits count is past any file too.
        const std::uint64_t end = offset + size < offset ? UINT64_MAX : offset + size;
        needed = std::max(needed, end);
    };
    const std::uint64_t programHeaders = std::uint64_t{header.e_phnum} * sizeof(Phdr);
    reach(header.e_phoff, programHeaders);
    if (!inside(header.e_phoff, programHeaders, length))
        return cutShort(file, length, needed);
    std::vector<Phdr> segments(header.e_phnum);
    if (!readAt(d.fd, segments.data(), programHeaders, header.e_phoff))
        return systemError(file, "cannot be read", errno);
    std::vector<Shdr> sections;
    if (header.e_shoff != 0 && header.e_shnum != 0) {
        if (header.e_shentsize != sizeof(Shdr))
            return fault(file, ModuleFault::notLibrary, "has no usable section headers");
        const std::uint64_t sectionHeaders = std::uint64_t{header.e_shnum} * sizeof(Shdr);
        reach(header.e_shoff, sectionHeaders);
        if (inside(header.e_shoff, sectionHeaders, length)) {
            sections.resize(header.e_shnum);
            if (!readAt(d.fd, sections.data(), sectionHeaders, header.e_shoff))
                return systemError(file, "cannot be read", errno);
        }
    }
    bool loadable = false;
    for (const Phdr& segment : segments) {
        reach(segment.p_offset, segment.p_filesz);
        loadable = loadable || segment.p_type == PT_LOAD;
    }
    for (const Shdr& section : sections) {
        if (section.sh_type != SHT_NOBITS)
            reach(section.sh_offset, section.sh_size);
    }
    if (needed > length)
        return cutShort(file, length, needed);
    if (!loadable)
        return fault(file, ModuleFault::notLibrary, "has nothing to load");
    for (const Phdr& segment : segments) {
        if (segment.p_type == PT_NOTE && !stamp)
            stamp = interfaceNote(d.fd, segment);
    }
    return std::nullopt;
}

} // namespace

std::string_view moduleFaultName(ModuleFault fault)
{
    switch (fault) {
    case ModuleFault::missing: return "missing";
    case ModuleFault::noPermission: return "noPermission";
    case ModuleFault::unreadable: return "unreadable";
    case ModuleFault::notRegularFile: return "notRegularFile";
    case ModuleFault::empty: return "empty";
    case ModuleFault::cutShort: return "cutShort";
    case ModuleFault::notLibrary: return "notLibrary";
    case ModuleFault::otherMachine: return "otherMachine";
    case ModuleFault::otherLibrary: return "otherLibrary";
    case ModuleFault::noInterfaceStamp: return "noInterfaceStamp";
    case ModuleFault::otherInterface: return "otherInterface";
    case ModuleFault::cannotLoad: return "cannotLoad";
    case ModuleFault::noEntry: return "noEntry";
    case ModuleFault::relativeFolder: return "relativeFolder";
    }
    return "unknown";
}

std::optional<ModuleFault> moduleFaultFromName(std::string_view name)
{
    for (int i = 0; i <= static_cast<int>(lastModuleFault); ++i) {
        if (moduleFaultName(static_cast<ModuleFault>(i)) == name)
            return static_cast<ModuleFault>(i);
    }
    return std::nullopt;
}

std::vector<std::string> moduleFaultArgs(const ModuleFileFault& fault)
{
    std::vector<std::string> args{fault.file, std::string(moduleFaultName(fault.fault))};
    if (fault.fault == ModuleFault::cutShort) {
        args.push_back(std::to_string(fault.length));
        args.push_back(std::to_string(fault.needed));
    }
    return args;
}

std::optional<ModuleFileFault> moduleFaultFromArgs(const std::vector<std::string>& args)
{
    if (args.size() < 2)
        return std::nullopt;
    const std::optional<ModuleFault> kind = moduleFaultFromName(args[1]);
    if (!kind)
        return std::nullopt;
    ModuleFileFault fault{*kind, args[0], 0, 0, {}};
    if (*kind == ModuleFault::cutShort && args.size() >= 4) {
        const auto number = [](const std::string& text) -> std::uint64_t {
            std::uint64_t value = 0;
            std::from_chars(text.data(), text.data() + text.size(), value);
            return value;
        };
        fault.length = number(args[2]);
        fault.needed = number(args[3]);
    }
    return fault;
}

std::optional<ModuleFileFault> moduleFileFault(const std::filesystem::path& file, std::string_view interfaceStamp)
{
    std::optional<std::string> stamp;
    if (auto found = examine(file, stamp))
        return found;
    if (interfaceStamp.empty())
        return std::nullopt;
    if (!stamp)
        return fault(file, ModuleFault::noInterfaceStamp, "carries no interface stamp (not a module of this build)");
    if (*stamp != interfaceStamp)
        return fault(file, ModuleFault::otherInterface,
                     "was built against another interface (" + *stamp + ", not " + std::string(interfaceStamp) + ")");
    return std::nullopt;
}

std::optional<std::string> moduleInterfaceStamp(const std::filesystem::path& file)
{
    std::optional<std::string> stamp;
    if (examine(file, stamp))
        return std::nullopt;
    return stamp;
}

} // namespace nerova
