#include "Nerova/core/loader_search.h"

#include "Nerova/core/elf_file.h"

#include <dlfcn.h>
#include <gnu/libc-version.h>
#include <sys/auxv.h>
#include <sys/stat.h>

#if defined(__x86_64__)
#include <cpuid.h>
#include <sys/platform/x86.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace nerova {
namespace {

namespace fs = std::filesystem;

// A program of raised privileges (set-user-ID): the loader reads no
// library path there, and has rules of its own for "$ORIGIN".
bool raisedPrivileges()
{
    return ::getauxval(AT_SECURE) != 0;
}

// glibc's version as major * 100 + minor (2.36: 236); 0 when not known.
int glibcVersion()
{
    unsigned major = 0;
    unsigned minor = 0;
    if (std::sscanf(::gnu_get_libc_version(), "%u.%u", &major, &minor) != 2)
        return 0;
    return static_cast<int>(major * 100 + minor);
}

bool nameCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// The length of the loader's word `word` at `text`, just after a '$': the
// word not followed by a character of a name, or the word in braces; 0 for
// anything else (which the loader leaves as it is, '$' and all).
std::size_t wordAt(std::string_view text, std::string_view word)
{
    const bool braced = !text.empty() && text.front() == '{';
    if (braced)
        text.remove_prefix(1);
    if (!text.starts_with(word))
        return 0;
    const std::string_view after = text.substr(word.size());
    if (braced)
        return !after.empty() && after.front() == '}' ? word.size() + 2 : 0;
    return !after.empty() && nameCharacter(after.front()) ? 0 : word.size();
}

#if defined(__x86_64__)
bool intelProcessor()
{
    unsigned highest = 0;
    unsigned vendor[3] = {};
    if (__get_cpuid(0, &highest, &vendor[0], &vendor[2], &vendor[1]) == 0)
        return false;
    return std::memcmp(vendor, "GenuineIntel", sizeof vendor) == 0;
}

// What sysdeps/x86/cpu-features.c reads of an Intel processor for the
// platform's name and the older subfolders.
bool haswellLevel()
{
    return CPU_FEATURE_ACTIVE(AVX2) && CPU_FEATURE_ACTIVE(FMA) && CPU_FEATURE_ACTIVE(BMI1) && CPU_FEATURE_ACTIVE(BMI2)
           && CPU_FEATURE_ACTIVE(LZCNT) && CPU_FEATURE_ACTIVE(MOVBE) && CPU_FEATURE_ACTIVE(POPCNT);
}

bool xeonPhi()
{
    return CPU_FEATURE_ACTIVE(AVX512CD) && CPU_FEATURE_ACTIVE(AVX512ER) && CPU_FEATURE_ACTIVE(AVX512PF);
}

bool avx512First()
{
    return CPU_FEATURE_ACTIVE(AVX512CD) && !CPU_FEATURE_ACTIVE(AVX512ER) && CPU_FEATURE_ACTIVE(AVX512BW)
           && CPU_FEATURE_ACTIVE(AVX512DQ) && CPU_FEATURE_ACTIVE(AVX512VL);
}
#endif

// The value of $PLATFORM: what the kernel names the machine (AT_PLATFORM),
// except on Intel's processors, which the loader names after what they run
// ("haswell", "xeon_phi").
std::optional<std::string> platformValue()
{
    static const std::optional<std::string> value = []() -> std::optional<std::string> {
#if defined(__x86_64__)
        if (intelProcessor()) {
            if (xeonPhi())
                return "xeon_phi";
            if (haswellLevel())
                return "haswell";
        }
#endif
        const auto* platform = reinterpret_cast<const char*>(::getauxval(AT_PLATFORM));
        if (!platform)
            return std::nullopt;
        return platform;
    }();
    return value;
}

// The value of $LIB, fixed when glibc was built ("lib64" upstream,
// "lib/x86_64-linux-gnu" on Debian), asked of the loader itself: it replaces
// its words in a path dlopen is given, and names the folder it opened in
// place of a library in its error. RTLD_NOLOAD: nothing is mapped. nullopt
// when that folder does not exist under /usr, and the value so not told.
std::optional<std::string> libValue()
{
    static const std::optional<std::string> value = []() -> std::optional<std::string> {
        ::dlerror();
        if (void* handle = ::dlopen("/usr/${LIB}/", RTLD_LAZY | RTLD_NOLOAD)) {
            ::dlclose(handle);
            return std::nullopt;
        }
        const char* error = ::dlerror();
        if (!error)
            return std::nullopt;
        const std::string_view text(error);
        constexpr std::string_view prefix = "/usr/";
        const std::size_t end = text.find("/: ");
        if (!text.starts_with(prefix) || end == std::string_view::npos || end <= prefix.size())
            return std::nullopt;
        std::string lib(text.substr(prefix.size(), end - prefix.size()));
        if (lib.find_first_of("$:") != std::string::npos)
            return std::nullopt;
        return lib;
    }();
    return value;
}

// The environment's `name` as this process started: the loader read it
// then, and takes the last of several.
std::optional<std::string> startingEnvironment(std::string_view name)
{
    std::ifstream in("/proc/self/environ", std::ios::binary);
    if (!in) {
        const char* value = std::getenv(std::string(name).c_str());
        return value ? std::optional<std::string>(value) : std::nullopt;
    }
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::optional<std::string> value;
    for (std::size_t at = 0; at < all.size();) {
        const std::size_t end = std::min(all.find('\0', at), all.size());
        const std::string_view entry(all.data() + at, end - at);
        if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=')
            value = std::string(entry.substr(name.size() + 1));
        at = end + 1;
    }
    return value;
}

std::vector<std::string_view> split(std::string_view text, std::string_view separators)
{
    std::vector<std::string_view> parts;
    for (std::size_t from = 0;;) {
        const std::size_t at = text.find_first_of(separators, from);
        parts.push_back(text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
        if (at == std::string_view::npos)
            return parts;
        from = at + 1;
    }
}

// The subfolders of one folder the loader tries, for glibc's rules:
// glibc-hwcaps/<level> for the x86-64 levels this processor runs (2.33 and
// later), then, before 2.37, every combination of the older names (the
// processor's capabilities, the platform, "tls"), most names first.
std::vector<SearchSubfolder> subfoldersOfThisLoader()
{
    std::vector<SearchSubfolder> subfolders;
#if defined(__x86_64__)
    const int version = glibcVersion();
    if (version >= 233) {
        const bool v2 = CPU_FEATURE_ACTIVE(CMPXCHG16B) && CPU_FEATURE_ACTIVE(LAHF64_SAHF64)
                        && CPU_FEATURE_ACTIVE(POPCNT) && CPU_FEATURE_ACTIVE(SSE3) && CPU_FEATURE_ACTIVE(SSSE3)
                        && CPU_FEATURE_ACTIVE(SSE4_1) && CPU_FEATURE_ACTIVE(SSE4_2);
        // glibc's releases disagree on whether level 3 asks for BMI1 and
        // BMI2: a processor with one answer for some and another for the
        // rest is one this cannot tell about.
        const bool v3Least = v2 && CPU_FEATURE_ACTIVE(AVX) && CPU_FEATURE_ACTIVE(AVX2) && CPU_FEATURE_ACTIVE(F16C)
                             && CPU_FEATURE_ACTIVE(FMA) && CPU_FEATURE_ACTIVE(LZCNT) && CPU_FEATURE_ACTIVE(MOVBE);
        const bool v3Most = v3Least && CPU_FEATURE_ACTIVE(BMI1) && CPU_FEATURE_ACTIVE(BMI2)
                            && CPU_FEATURE_ACTIVE(OSXSAVE);
        const bool v4Features = CPU_FEATURE_ACTIVE(AVX512F) && CPU_FEATURE_ACTIVE(AVX512BW)
                                && CPU_FEATURE_ACTIVE(AVX512CD) && CPU_FEATURE_ACTIVE(AVX512DQ)
                                && CPU_FEATURE_ACTIVE(AVX512VL);
        if (v3Least && v4Features)
            subfolders.push_back({"glibc-hwcaps/x86-64-v4", v3Most});
        if (v3Least)
            subfolders.push_back({"glibc-hwcaps/x86-64-v3", v3Most});
        if (v2)
            subfolders.push_back({"glibc-hwcaps/x86-64-v2", true});
    }
    if (version < 237) {
        // The names, in the loader's order: the capabilities by their bit
        // (x86_64, then avx512_1 on Intel's processors that have it), the
        // platform, "tls". The environment may leave capabilities out
        // (LD_HWCAP_MASK, glibc.cpu.hwcap_mask): then none of these
        // subfolders is known to be tried.
        std::vector<std::string> names = {"x86_64"};
        if (intelProcessor() && avx512First())
            names.emplace_back("avx512_1");
        const std::optional<std::string> platform = platformValue();
        if (platform)
            names.push_back(*platform);
        names.emplace_back("tls");
        const std::optional<std::string> tunables = startingEnvironment("GLIBC_TUNABLES");
        const bool masked = startingEnvironment("LD_HWCAP_MASK").has_value()
                            || (tunables && tunables->find("glibc.cpu.hwcap_mask") != std::string::npos);
        const std::size_t count = names.size();
        for (std::size_t set = (std::size_t{1} << count) - 1; set > 0; --set) {
            std::string path;
            for (std::size_t n = count; n-- > 0;) {
                if ((set & (std::size_t{1} << n)) == 0)
                    continue;
                path += (path.empty() ? "" : "/") + names[n];
            }
            const bool seen = std::any_of(subfolders.begin(), subfolders.end(),
                                          [&path](const SearchSubfolder& s) { return s.path == path; });
            if (!seen)
                subfolders.push_back({path, !masked && platform.has_value()});
        }
    }
#endif
    return subfolders;
}

enum class Tried {
    takes,      // it opens: the loader stops here, whether it can map it or fails on it
    passesOver, // it opens, but is for another machine: the loader goes on
    notOpened,  // see `error`
};

struct TryOutcome {
    Tried tried = Tried::notOpened;
    int error = 0;
};

// What the loader does with the file at `path` (open_verify in dl-load.c):
// it opens it and reads its ELF header, and passes it over when that names
// another class or machine; everything else it opens, it takes.
TryOutcome tryFile(const std::string& path)
{
    elf::Descriptor d;
    // Non-blocking: a FIFO in a library's place is taken, not waited on.
    d.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (d.fd < 0)
        return {Tried::notOpened, errno};
    elf::Ehdr header{};
    auto* into = reinterpret_cast<char*>(&header);
    std::size_t got = 0;
    while (got < sizeof header) {
        const ssize_t read = ::read(d.fd, into + got, sizeof header - got);
        if (read < 0 && errno == EINTR)
            continue;
        if (read <= 0)
            return {Tried::takes, 0};
        got += static_cast<std::size_t>(read);
    }
    const unsigned char* ident = header.e_ident;
    if (std::memcmp(ident, ELFMAG, SELFMAG) != 0)
        return {Tried::takes, 0};
    if (ident[EI_CLASS] != elf::ownClass)
        return {Tried::passesOver, 0};
    const bool gnu = ident[EI_OSABI] == ELFOSABI_GNU;
    const bool padded = std::all_of(ident + EI_PAD, ident + EI_NIDENT, [](unsigned char c) { return c == 0; });
    if (ident[EI_DATA] != elf::ownData || ident[EI_VERSION] != EV_CURRENT
        || (ident[EI_OSABI] != ELFOSABI_SYSV && !gnu) || (ident[EI_ABIVERSION] != 0 && !gnu) || !padded
        || header.e_version != EV_CURRENT)
        return {Tried::takes, 0};
    if (header.e_machine != elf::ownMachine)
        return {Tried::passesOver, 0};
    return {Tried::takes, 0};
}

bool isFolder(const std::string& path)
{
    struct stat info {};
    return ::stat(path.empty() ? "." : path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

std::string withLoaderWords(std::string_view text, const fs::path& origin, bool& known)
{
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        if (text[at] != '$') {
            out += text[at++];
            continue;
        }
        const std::string_view rest = text.substr(at + 1);
        std::size_t length = 0;
        std::optional<std::string> value;
        if ((length = wordAt(rest, "ORIGIN")) != 0) {
            // The loader's own rules for it in a program of raised
            // privileges are not followed here.
            if (raisedPrivileges())
                known = false;
            value = origin.string();
        } else if ((length = wordAt(rest, "PLATFORM")) != 0) {
            value = platformValue();
        } else if ((length = wordAt(rest, "LIB")) != 0) {
            value = libValue();
        }
        if (length == 0) {
            out += '$';
            ++at;
            continue;
        }
        if (value)
            out += *value;
        else
            known = false;
        at += 1 + length;
    }
    return out;
}

std::vector<SearchFolder> searchFolders(std::string_view path, std::string_view separators, const fs::path& origin)
{
    std::vector<SearchFolder> folders;
    if (path.empty())
        return folders;
    for (const std::string_view entry : split(path, separators)) {
        SearchFolder folder;
        if (!entry.empty()) {
            folder.folder = withLoaderWords(entry, origin, folder.known);
            if (folder.known && folder.folder.empty())
                continue;
            while (folder.folder.size() > 1 && folder.folder.back() == '/')
                folder.folder.pop_back();
        }
        const bool named = std::any_of(folders.begin(), folders.end(), [&folder](const SearchFolder& f) {
            return f.known && folder.known && f.folder == folder.folder;
        });
        if (!named)
            folders.push_back(std::move(folder));
    }
    return folders;
}

const fs::path& programFile()
{
    static const fs::path program = [] {
        std::error_code ec;
        return fs::read_symlink("/proc/self/exe", ec);
    }();
    return program;
}

const std::vector<SearchFolder>& libraryPathFolders()
{
    static const std::vector<SearchFolder> folders = []() -> std::vector<SearchFolder> {
        if (raisedPrivileges())
            return {};
        const std::optional<std::string> value = startingEnvironment("LD_LIBRARY_PATH");
        if (!value)
            return {};
        return searchFolders(*value, ":;", programFile().parent_path());
    }();
    return folders;
}

const std::vector<SearchSubfolder>& searchSubfolders()
{
    static const std::vector<SearchSubfolder> subfolders = subfoldersOfThisLoader();
    return subfolders;
}

SearchHit searchFolderList(std::string_view name, const std::vector<SearchFolder>& folders)
{
    const auto hit = [](const std::string& candidate, const SearchFolder& folder) {
        fs::path file(candidate);
        if (folder.relative()) {
            std::error_code ec;
            const fs::path here = fs::current_path(ec);
            if (!ec)
                file = (here / file).lexically_normal();
        }
        return SearchHit{SearchHit::Kind::file, std::move(file), folder.relative()};
    };
    for (const SearchFolder& folder : folders) {
        if (!folder.known)
            return {SearchHit::Kind::cannotTell, {}, folder.relative()};
        const std::string base = folder.folder.empty() ? std::string()
                                 : folder.folder == "/" ? folder.folder
                                                        : folder.folder + "/";
        for (const SearchSubfolder& subfolder : searchSubfolders()) {
            const std::string candidate = base + subfolder.path + "/" + std::string(name);
            if (tryFile(candidate).tried != Tried::takes)
                continue;
            if (!subfolder.known)
                return {SearchHit::Kind::cannotTell, {}, folder.relative()};
            return hit(candidate, folder);
        }
        const std::string candidate = base + std::string(name);
        const TryOutcome outcome = tryFile(candidate);
        if (outcome.tried == Tried::takes)
            return hit(candidate, folder);
        // A file missing or one it may not read, the loader passes over;
        // another error in a folder that exists (a loop of links, a name
        // too long) ends its search of this list.
        if (outcome.tried == Tried::notOpened && outcome.error != ENOENT && outcome.error != EACCES
            && (folder.relative() || isFolder(base)))
            return {};
    }
    return {};
}

std::optional<std::string> withoutRelativeFolders(std::string_view value)
{
    // An empty path names no folder at all.
    if (value.empty())
        return std::nullopt;
    std::string kept;
    bool dropped = false;
    for (const std::string_view entry : split(value, ":;")) {
        const bool fromRoot = entry.starts_with('/') || (entry.starts_with('$') && wordAt(entry.substr(1), "ORIGIN") != 0);
        if (!fromRoot) {
            dropped = true;
            continue;
        }
        kept += (kept.empty() ? "" : ":") + std::string(entry);
    }
    return dropped ? std::optional<std::string>(kept) : std::nullopt;
}

void startWithoutRelativeLibraryPath(char* argv[])
{
    if (raisedPrivileges())
        return;
    const std::optional<std::string> value = startingEnvironment("LD_LIBRARY_PATH");
    const std::optional<std::string> kept = value ? withoutRelativeFolders(*value) : std::nullopt;
    if (!kept)
        return;
    // unsetenv takes every one of its entries away, should there be several.
    if (::unsetenv("LD_LIBRARY_PATH") != 0)
        return;
    if (!kept->empty() && ::setenv("LD_LIBRARY_PATH", kept->c_str(), 1) != 0)
        return;
    // Should the exec fail, the program runs on, and the checks of what it
    // opens refuse a library the loader would take from there.
    ::execv("/proc/self/exe", argv);
}

} // namespace nerova
