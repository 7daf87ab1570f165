#include "Nerova/core/needed_libraries.h"

#include "Nerova/core/elf_file.h"

#include <dlfcn.h>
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

// The folder of `file` as the loader names it: "$ORIGIN" of what it holds.
fs::path originOf(const fs::path& file)
{
    std::error_code ec;
    return fs::absolute(file, ec).parent_path();
}

// The program's own DT_RPATH, which the loader searches for every library
// whose needing object has no DT_RUNPATH, after theirs.
const std::optional<SearchingObject>& programObject()
{
    static const std::optional<SearchingObject> program = []() -> std::optional<SearchingObject> {
        std::optional<LibraryNames> names = libraryNames(programFile());
        if (!names)
            return std::nullopt;
        return SearchingObject{programFile(), std::move(*names)};
    }();
    return program;
}

bool sameFile(const fs::path& a, const fs::path& b)
{
    std::error_code ec;
    return fs::equivalent(a, b, ec);
}

ModuleFileFault relativeFolderFault(std::string_view name, const fs::path& file)
{
    return {ModuleFault::relativeFolder, fs::path(name).filename().string(), 0, 0,
            file.string() + " would be taken through the working folder (an empty or relative entry of a search "
                            "path, or a relative name): whoever could write there chose it"};
}

} // namespace

LibraryLocation libraryOnSearchPath(std::string_view name, const std::vector<const SearchingObject*>& chain)
{
    using Kind = LibraryLocation::Kind;
    if (chain.empty())
        return {Kind::cannotTell, {}};
    const SearchingObject& object = *chain.front();
    std::string wanted(name);
    if (wanted.find('$') != std::string::npos) {
        bool known = true;
        wanted = withLoaderWords(wanted, originOf(object.file), known);
        if (!known)
            return {Kind::cannotTell, {}};
    }
    if (wanted.find('/') != std::string::npos) {
        const fs::path file(wanted);
        if (file.is_absolute())
            return {Kind::found, file};
        std::error_code ec;
        return {Kind::relative, (fs::current_path(ec) / file).lexically_normal()};
    }

    std::vector<std::vector<SearchFolder>> lists;
    if (!object.names.runpath) {
        bool programSearched = false;
        for (const SearchingObject* loader : chain) {
            if (!loader->names.rpath || loader->names.runpath)
                continue;
            lists.push_back(searchFolders(*loader->names.rpath, ":", originOf(loader->file)));
            programSearched = programSearched || sameFile(loader->file, programFile());
        }
        const std::optional<SearchingObject>& program = programObject();
        if (program && program->names.rpath && !program->names.runpath && !programSearched)
            lists.push_back(searchFolders(*program->names.rpath, ":", originOf(program->file)));
    }
    lists.push_back(libraryPathFolders());
    if (object.names.runpath)
        lists.push_back(searchFolders(*object.names.runpath, ":", originOf(object.file)));
    for (const std::vector<SearchFolder>& folders : lists) {
        const SearchHit hit = searchFolderList(wanted, folders);
        switch (hit.kind) {
        case SearchHit::Kind::file: return {hit.relative ? Kind::relative : Kind::found, hit.file};
        case SearchHit::Kind::cannotTell: return {Kind::cannotTell, {}};
        case SearchHit::Kind::nowhere: break;
        }
    }
    return {Kind::system, {}};
}

std::optional<ModuleFileFault> libraryFileFault(const fs::path& file, std::string_view name)
{
    LibraryNames names;
    return checkLibrary(file, name, names);
}

NeededLibraries neededLibraries(const fs::path& library)
{
    NeededLibraries result;
    std::optional<LibraryNames> names = libraryNames(library);
    if (!names) {
        result.fault = ModuleFileFault{ModuleFault::notLibrary, library.filename().string(), 0, 0,
                                       library.string() + " has no readable dynamic section"};
        result.faultFile = library;
        return result;
    }
    // Each object with the one that brought it in (-1: none, the library).
    struct Met {
        SearchingObject object;
        std::ptrdiff_t by;
    };
    std::deque<Met> objects;
    objects.push_back({{library, std::move(*names)}, -1});
    std::set<std::string> met;
    for (std::size_t at = 0; at < objects.size(); ++at) {
        std::vector<const SearchingObject*> chain;
        for (auto i = static_cast<std::ptrdiff_t>(at); i >= 0; i = objects[static_cast<std::size_t>(i)].by)
            chain.push_back(&objects[static_cast<std::size_t>(i)].object);
        for (const std::string& name : objects[at].object.names.needed) {
            if (!met.insert(name).second)
                continue;
            // A name with the loader's words is its own object's to replace.
            std::string why;
            const LoaderView view =
                name.find('$') != std::string::npos ? LoaderView::found : loaderView(name, why);
            if (view == LoaderView::loaded)
                continue;
            const LibraryLocation where = libraryOnSearchPath(name, chain);
            switch (where.kind) {
            case LibraryLocation::Kind::system:
                if (view == LoaderView::nowhere) {
                    result.fault = missingLibrary(name, objects[at].object.file.filename().string() + " needs it: " + why);
                    return result;
                }
                continue;
            case LibraryLocation::Kind::cannotTell:
                result.unchecked.push_back(name);
                continue;
            case LibraryLocation::Kind::relative:
                result.fault = relativeFolderFault(name, where.file);
                result.faultFile = where.file;
                return result;
            case LibraryLocation::Kind::found:
                break;
            }
            LibraryNames found;
            if ((result.fault = checkLibrary(where.file, name, found))) {
                result.faultFile = where.file;
                return result;
            }
            result.found.push_back({name, where.file});
            objects.push_back({{where.file, std::move(found)}, static_cast<std::ptrdiff_t>(at)});
        }
    }
    return result;
}

std::variant<fs::path, ModuleFileFault> programLibrary(std::string_view name, const fs::path& program)
{
    std::optional<LibraryNames> names = libraryNames(program);
    const bool readable = names.has_value();
    const SearchingObject opener{program, readable ? std::move(*names) : LibraryNames{}};
    const LibraryLocation where = readable ? libraryOnSearchPath(name, {&opener}) : LibraryLocation{};
    switch (where.kind) {
    case LibraryLocation::Kind::system: {
        std::string why;
        if (loaderView(std::string(name), why) == LoaderView::nowhere)
            return missingLibrary(name, why);
        return fs::path(name);
    }
    case LibraryLocation::Kind::cannotTell: return fs::path(name);
    case LibraryLocation::Kind::relative: return relativeFolderFault(name, where.file);
    case LibraryLocation::Kind::found: break;
    }
    if (auto fault = libraryFileFault(where.file, name))
        return std::move(*fault);
    if (auto fault = neededLibraries(where.file).fault)
        return std::move(*fault);
    return where.file;
}

} // namespace nerova
