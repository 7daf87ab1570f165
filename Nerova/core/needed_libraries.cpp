#include "Nerova/core/needed_libraries.h"

#include "Nerova/core/elf_file.h"

#include <dlfcn.h>
#include <sys/auxv.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <set>

namespace nerova {
namespace {

namespace fs = std::filesystem;

// A dynamic section of more entries, or names of more bytes, is no library's.
constexpr std::size_t mostDynamicEntries = 1 << 16;
constexpr std::uint64_t mostNameBytes = std::uint64_t{64} << 20;

// The file offset of the address `address` of the library's image, as its
// loadable segments place it; nullopt when none holds it.
std::optional<std::uint64_t> fileOffset(const std::vector<elf::Phdr>& segments, std::uint64_t address)
{
    for (const elf::Phdr& segment : segments) {
        if (segment.p_type == PT_LOAD && address >= segment.p_vaddr && address - segment.p_vaddr < segment.p_filesz)
            return segment.p_offset + (address - segment.p_vaddr);
    }
    return std::nullopt;
}

std::vector<std::string> split(std::string_view text, std::string_view separators)
{
    std::vector<std::string> parts;
    std::size_t from = 0;
    while (true) {
        const std::size_t at = text.find_first_of(separators, from);
        parts.emplace_back(text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
        if (at == std::string_view::npos)
            return parts;
        from = at + 1;
    }
}

// The folders of a search path as the loader reads them: an empty entry is
// the working folder, "$ORIGIN" (or "${ORIGIN}") the folder `origin`; an
// entry with another of the loader's words ($LIB, $PLATFORM) is left out.
void appendFolders(std::vector<fs::path>& folders, std::string_view path, std::string_view separators,
                   const fs::path& origin)
{
    for (std::string entry : split(path, separators)) {
        for (const std::string_view word : {"${ORIGIN}", "$ORIGIN"}) {
            for (std::size_t at = entry.find(word); at != std::string::npos; at = entry.find(word, at))
                entry.replace(at, word.size(), origin.string());
        }
        if (entry.find('$') != std::string::npos)
            continue;
        std::error_code ec;
        const fs::path folder = entry.empty() ? fs::current_path(ec) : fs::absolute(entry, ec);
        if (!ec)
            folders.push_back(folder);
    }
}

// What the loader makes of `name` before anything is searched: loaded
// already (by that name or as that SONAME), or found somewhere (whether
// among the system's libraries or not), or nowhere. Asking maps nothing:
// RTLD_NOLOAD returns before the loader maps a library it has not loaded.
enum class LoaderView { loaded, found, nowhere };

LoaderView loaderView(const std::string& name, std::string& why)
{
    ::dlerror();
    if (void* handle = ::dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD)) {
        ::dlclose(handle);
        return LoaderView::loaded;
    }
    const char* error = ::dlerror();
    if (!error)
        return LoaderView::found;
    why = error;
    return LoaderView::nowhere;
}

ModuleFileFault missingLibrary(std::string_view name, const std::string& why)
{
    const std::string file = fs::path(name).filename().string();
    return {ModuleFault::missing, file, 0, 0, file + " is found nowhere" + (why.empty() ? "" : " (" + why + ")")};
}

} // namespace

std::optional<LibraryNames> libraryNames(const fs::path& file)
{
    elf::Descriptor d;
    d.fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat info {};
    if (d.fd < 0 || ::fstat(d.fd, &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    const auto length = static_cast<std::uint64_t>(info.st_size);
    elf::Ehdr header{};
    if (!elf::readAt(d.fd, &header, sizeof header, 0) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0
        || header.e_ident[EI_CLASS] != elf::ownClass || header.e_phentsize != sizeof(elf::Phdr))
        return std::nullopt;
    const std::uint64_t programHeaders = std::uint64_t{header.e_phnum} * sizeof(elf::Phdr);
    if (!elf::inside(header.e_phoff, programHeaders, length))
        return std::nullopt;
    std::vector<elf::Phdr> segments(header.e_phnum);
    if (!elf::readAt(d.fd, segments.data(), programHeaders, header.e_phoff))
        return std::nullopt;

    LibraryNames names;
    const elf::Phdr* dynamic = nullptr;
    for (const elf::Phdr& segment : segments) {
        if (segment.p_type == PT_DYNAMIC)
            dynamic = &segment;
    }
    if (!dynamic)
        return names;
    if (!elf::inside(dynamic->p_offset, dynamic->p_filesz, length))
        return std::nullopt;
    std::vector<elf::Dyn> entries(std::min<std::size_t>(dynamic->p_filesz / sizeof(elf::Dyn), mostDynamicEntries));
    if (!elf::readAt(d.fd, entries.data(), entries.size() * sizeof(elf::Dyn), dynamic->p_offset))
        return std::nullopt;

    std::uint64_t table = 0;
    std::uint64_t tableSize = 0;
    std::vector<std::uint64_t> needed;
    std::optional<std::uint64_t> soname;
    std::optional<std::uint64_t> rpath;
    std::optional<std::uint64_t> runpath;
    for (const elf::Dyn& entry : entries) {
        if (entry.d_tag == DT_NULL)
            break;
        switch (entry.d_tag) {
        case DT_STRTAB: table = entry.d_un.d_ptr; break;
        case DT_STRSZ: tableSize = entry.d_un.d_val; break;
        case DT_NEEDED: needed.push_back(entry.d_un.d_val); break;
        case DT_SONAME: soname = entry.d_un.d_val; break;
        case DT_RPATH: rpath = entry.d_un.d_val; break;
        case DT_RUNPATH: runpath = entry.d_un.d_val; break;
        default: break;
        }
    }
    if (needed.empty() && !soname && !rpath && !runpath)
        return names;
    const std::optional<std::uint64_t> at = fileOffset(segments, table);
    if (!at || tableSize > mostNameBytes || !elf::inside(*at, tableSize, length))
        return std::nullopt;
    std::string strings(tableSize, '\0');
    if (!elf::readAt(d.fd, strings.data(), strings.size(), *at))
        return std::nullopt;
    const auto text = [&strings](std::uint64_t offset) -> std::optional<std::string> {
        if (offset >= strings.size())
            return std::nullopt;
        return std::string(strings.c_str() + offset, ::strnlen(strings.c_str() + offset, strings.size() - offset));
    };
    for (const std::uint64_t offset : needed) {
        auto name = text(offset);
        if (!name)
            return std::nullopt;
        names.needed.push_back(std::move(*name));
    }
    if (soname)
        names.soname = text(*soname).value_or("");
    if (rpath)
        names.rpath = text(*rpath);
    if (runpath)
        names.runpath = text(*runpath);
    return names;
}

namespace {

// libraryFileFault, with the names of a library found whole.
std::optional<ModuleFileFault> checkLibrary(const fs::path& file, std::string_view name, LibraryNames& names)
{
    const std::string called = fs::path(name).filename().string();
    std::optional<ModuleFileFault> fault = moduleFileFault(file);
    if (!fault) {
        if (std::optional<LibraryNames> read = libraryNames(file); !read)
            fault = ModuleFileFault{ModuleFault::notLibrary, called, 0, 0, file.string() + " has no readable dynamic section"};
        else if (!read->soname.empty() && read->soname != called)
            fault = ModuleFileFault{ModuleFault::otherLibrary, called, 0, 0,
                                    file.string() + " is " + read->soname + ", not " + called};
        else
            names = std::move(*read);
    }
    if (fault)
        fault->file = called;
    return fault;
}

} // namespace

std::optional<fs::path> libraryOnSearchPath(std::string_view name, const fs::path& neededBy, const LibraryNames& names)
{
    if (name.find('/') != std::string_view::npos)
        return fs::path(name);
    std::error_code ec;
    const fs::path origin = fs::absolute(neededBy, ec).parent_path();
    std::vector<fs::path> folders;
    if (names.rpath && !names.runpath)
        appendFolders(folders, *names.rpath, ":", origin);
    // The loader reads no library path in a program of raised privileges.
    if (const char* libraryPath = std::getenv("LD_LIBRARY_PATH"); libraryPath && ::getauxval(AT_SECURE) == 0)
        appendFolders(folders, libraryPath, ":;", origin);
    if (names.runpath)
        appendFolders(folders, *names.runpath, ":", origin);
    for (const fs::path& folder : folders) {
        // The loader opens the name in each folder in turn and takes the
        // first that opens: a link that leads nowhere is passed over.
        const fs::path candidate = folder / name;
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0)
            return candidate;
    }
    return std::nullopt;
}

std::optional<ModuleFileFault> libraryFileFault(const fs::path& file, std::string_view name)
{
    LibraryNames names;
    return checkLibrary(file, name, names);
}

NeededLibraries neededLibraries(const fs::path& library)
{
    NeededLibraries result;
    struct Pending {
        fs::path file;
        LibraryNames names;
    };
    std::deque<Pending> pending;
    std::optional<LibraryNames> names = libraryNames(library);
    if (!names) {
        result.fault = ModuleFileFault{ModuleFault::notLibrary, library.filename().string(), 0, 0,
                                       library.string() + " has no readable dynamic section"};
        return result;
    }
    pending.push_back({library, std::move(*names)});
    std::set<std::string> met;
    while (!pending.empty()) {
        const Pending object = std::move(pending.front());
        pending.pop_front();
        for (const std::string& name : object.names.needed) {
            if (!met.insert(name).second)
                continue;
            std::string why;
            const LoaderView view = loaderView(name, why);
            if (view == LoaderView::loaded)
                continue;
            const std::optional<fs::path> file = libraryOnSearchPath(name, object.file, object.names);
            if (!file) {
                if (view == LoaderView::nowhere)
                    result.fault = missingLibrary(name, object.file.filename().string() + " needs it: " + why);
                if (result.fault)
                    return result;
                continue;
            }
            LibraryNames found;
            if ((result.fault = checkLibrary(*file, name, found)))
                return result;
            result.found.push_back({name, *file});
            pending.push_back({*file, std::move(found)});
        }
    }
    return result;
}

std::variant<fs::path, ModuleFileFault> programLibrary(std::string_view name, const fs::path& program)
{
    const std::optional<LibraryNames> names = libraryNames(program);
    const std::optional<fs::path> file = names ? libraryOnSearchPath(name, program, *names) : std::nullopt;
    if (!file) {
        std::string why;
        if (loaderView(std::string(name), why) == LoaderView::nowhere)
            return missingLibrary(name, why);
        return fs::path(name);
    }
    if (auto fault = libraryFileFault(*file, name))
        return std::move(*fault);
    if (auto fault = neededLibraries(*file).fault)
        return std::move(*fault);
    return *file;
}

} // namespace nerova
