// The library check against the loader itself. Each case is a folder of the
// test's own holding copies of the library chain (fixtures/library_chain.cmake)
// where a search path leads: the folders of LD_LIBRARY_PATH, the working
// folder, the subfolders the loader tries first for this processor
// (glibc-hwcaps/x86-64-v2, the older tls and x86_64 ones), folders named
// with $LIB or $PLATFORM; some copies whole, some cut short, unreadable or
// for another machine. Two processes of library_search_probe start there as
// the program would, one that checks the top of the chain and one that opens
// it and lists what the loader mapped: the check names the files the loader
// maps, the damaged one it would fail on, and refuses one the loader would
// take through the working folder. As root, both run as "nobody", for whom
// an unreadable file is one.
#include "Nerova/core/loader_search.h"
#include "support/damaged_module.h"
#include "support/test_env.h"

#include <elf.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using lodra::test::TempDir;

const fs::path chain = LODRA_LIBRARY_CHAIN_DIR;
const char* const middle = "libchain-middle.so";

// What is put where a case says.
enum class Copy {
    whole,
    cutShort,     // its first 4 KiB
    unreadable,   // mode 000
    otherMachine, // an ELF header naming another machine
    otherClass,   // an ELF header naming 32-bit objects
};

struct Placed {
    std::string path; // under the case's folder
    Copy copy = Copy::whole;
    const char* library = middle; // which of the chain
};

struct Case {
    const char* name;
    // The library opened, beside its whole chain in "origin".
    const char* opened;
    std::vector<Placed> placed;
    // "@" is the case's folder.
    std::optional<std::string> libraryPath;
    // Where the loader takes the library the opened one needs from, under
    // the case's folder, when that does not depend on the machine.
    std::optional<std::string> taken;
    // The check refuses what the loader would take: it comes through the
    // working folder ("cwd" in the case's folder).
    bool throughWorkingFolder = false;
};

void place(const fs::path& target, Copy copy, const fs::path& from)
{
    fs::create_directories(target.parent_path());
    if (copy == Copy::cutShort) {
        lodra::test::placeDamagedModule(from, target, lodra::test::ModuleDamage::cutShort);
        return;
    }
    fs::copy_file(from, target, fs::copy_options::overwrite_existing);
    if (copy == Copy::unreadable)
        fs::permissions(target, fs::perms::none, fs::perm_options::replace);
    if (copy == Copy::otherMachine || copy == Copy::otherClass) {
        std::fstream file(target, std::ios::in | std::ios::out | std::ios::binary);
        if (copy == Copy::otherMachine) {
            const std::uint16_t machine = EM_AARCH64;
            file.seekp(offsetof(Elf64_Ehdr, e_machine));
            file.write(reinterpret_cast<const char*>(&machine), sizeof machine);
        } else {
            file.seekp(EI_CLASS);
            file.put(static_cast<char>(ELFCLASS32));
        }
    }
}

// Who the probes run as: as root, "nobody", so that a file of mode 000 is
// one they cannot read, as it is for a user.
struct RunAs {
    bool drop = false;
    uid_t uid = 0;
    gid_t gid = 0;
};

RunAs runAs()
{
    RunAs as;
    if (::geteuid() != 0)
        return as;
    if (const passwd* nobody = ::getpwnam("nobody")) {
        as = {true, nobody->pw_uid, nobody->pw_gid};
    }
    return as;
}

// The probe's output lines, run in `folder` with LD_LIBRARY_PATH as given.
std::vector<std::string> runProbe(const fs::path& probe, const char* mode, const fs::path& library,
                                  const fs::path& folder, const std::optional<std::string>& libraryPath)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "LD_LIBRARY_PATH=", 16) != 0)
            env.emplace_back(*e);
    }
    if (libraryPath)
        env.push_back("LD_LIBRARY_PATH=" + *libraryPath);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = probe.string();
    std::string modeArg = mode;
    std::string libraryArg = library.string();
    char* argv[] = {program.data(), modeArg.data(), libraryArg.data(), nullptr};
    const RunAs as = runAs();

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return {"pipe failed"};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        if (::chdir(folder.c_str()) != 0)
            ::_exit(120);
        if (as.drop && (::setgroups(0, nullptr) != 0 || ::setgid(as.gid) != 0 || ::setuid(as.uid) != 0))
            ::_exit(121);
        ::execve(program.c_str(), argv, envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) >= 120)
        lines.push_back("probe could not start: " + std::to_string(WEXITSTATUS(status)));
    return lines;
}

fs::path sameFile(const fs::path& file)
{
    std::error_code ec;
    const fs::path canonical = fs::weakly_canonical(file, ec);
    return ec ? file.lexically_normal() : canonical;
}

struct Checked {
    std::set<fs::path> found;
    std::vector<std::string> unchecked;
    std::optional<std::string> fault;
    fs::path faultFile;
};

struct Loaded {
    std::set<fs::path> mapped;
    std::string error;
    bool signal = false;
};

std::string afterWord(const std::string& line, std::string_view word)
{
    return line.substr(word.size() + 1);
}

Checked checked(const std::vector<std::string>& lines)
{
    Checked c;
    for (const std::string& line : lines) {
        if (line.starts_with("found "))
            c.found.insert(sameFile(afterWord(line, "found")));
        else if (line.starts_with("unchecked "))
            c.unchecked.push_back(afterWord(line, "unchecked"));
        else if (line.starts_with("fault ")) {
            const std::string rest = afterWord(line, "fault");
            const std::size_t space = rest.find(' ');
            c.fault = rest.substr(0, space);
            if (space != std::string::npos && space + 1 < rest.size())
                c.faultFile = sameFile(rest.substr(space + 1));
        }
    }
    return c;
}

// The files under `folder` the loader mapped, but `opened`.
Loaded loaded(const std::vector<std::string>& lines, const fs::path& folder, const fs::path& opened)
{
    Loaded l;
    const std::string under = sameFile(folder).string() + "/";
    for (const std::string& line : lines) {
        if (line.starts_with("error "))
            l.error = afterWord(line, "error");
        else if (line == "signal")
            l.signal = true;
        else if (line.starts_with("mapped ")) {
            const fs::path file = sameFile(afterWord(line, "mapped"));
            if (file.string().starts_with(under) && file != sameFile(opened))
                l.mapped.insert(file);
        }
    }
    return l;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += "\n  " + line;
    return text;
}

} // namespace

TEST(LibrarySearch, TheCheckNamesWhatTheLoaderMaps)
{
    TempDir dir;
    // The probes may run as "nobody": the folders are open to read.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                                    | fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::replace);
    const fs::path probe = dir / "library_search_probe";
    fs::copy_file(LODRA_SEARCH_PROBE, probe);
    const bool unreadableToProbe = ::geteuid() != 0 || runAs().drop;

    const char* const top = "libchain-top.so";
    const char* const old = "libchain-old.so";
    const char* const bare = "libchain-bare.so";
    const char* const bottom = "libchain-bottom.so";
    // Where $LIB and $PLATFORM may lead, one copy in each: the loader picks.
    const std::vector<const char*> libs = {"lib", "lib64", "lib/x86_64-linux-gnu", "x86_64-linux-gnu"};
    const std::vector<const char*> platforms = {"x86_64", "haswell", "xeon_phi", "i686"};
    const auto each = [](const char* folder, const std::vector<const char*>& names, const char* library) {
        std::vector<Placed> placed;
        for (const char* name : names)
            placed.push_back({std::string(folder) + "/" + name + "/" + library, Copy::whole, library});
        return placed;
    };
    const auto with = [](std::vector<Placed> a, const std::vector<Placed>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };

    const std::vector<Case> cases = {
        {"beside it, through $ORIGIN", top, {}, std::nullopt, "origin/libchain-middle.so"},
        {"the library path before the run path", top, {{"a/libchain-middle.so"}}, "@/a", "a/libchain-middle.so"},
        {"either separator in the library path", top, {{"b/libchain-middle.so"}}, "@/empty;@/b",
         "b/libchain-middle.so"},
        {"the first folder of several", top, {{"b/libchain-middle.so"}, {"c/libchain-middle.so"}}, "@/b:@/c",
         "b/libchain-middle.so"},
        {"an empty entry: the working folder", top, {{"cwd/libchain-middle.so"}}, "@/a:", "cwd/libchain-middle.so",
         true},
        {"a relative entry", top, {{"cwd/rel/libchain-middle.so"}}, "rel", "cwd/rel/libchain-middle.so", true},
        {"a relative entry that holds nothing", top, {}, "rel:@/a", "origin/libchain-middle.so"},
        {"an unreadable file ahead of a whole one", top,
         {{"a/libchain-middle.so", Copy::unreadable}, {"b/libchain-middle.so"}}, "@/a:@/b", "b/libchain-middle.so"},
        {"a library for another machine ahead of a whole one", top,
         {{"a/libchain-middle.so", Copy::otherMachine}, {"b/libchain-middle.so"}}, "@/a:@/b", "b/libchain-middle.so"},
        {"a library of 32 bits ahead of a whole one", top,
         {{"a/libchain-middle.so", Copy::otherClass}, {"b/libchain-middle.so"}}, "@/a:@/b", "b/libchain-middle.so"},
        {"a damaged copy in a glibc-hwcaps subfolder", top,
         {{"a/glibc-hwcaps/x86-64-v2/libchain-middle.so", Copy::cutShort}, {"a/libchain-middle.so"}}, "@/a",
         std::nullopt},
        {"a whole copy in a glibc-hwcaps subfolder beside a damaged one", top,
         {{"a/glibc-hwcaps/x86-64-v2/libchain-middle.so"}, {"a/libchain-middle.so", Copy::cutShort}}, "@/a",
         std::nullopt},
        {"a copy for each level", top,
         {{"a/glibc-hwcaps/x86-64-v4/libchain-middle.so"},
          {"a/glibc-hwcaps/x86-64-v3/libchain-middle.so"},
          {"a/glibc-hwcaps/x86-64-v2/libchain-middle.so"},
          {"a/libchain-middle.so"}},
         "@/a", std::nullopt},
        {"the older subfolders", top,
         {{"a/tls/libchain-middle.so"}, {"a/x86_64/libchain-middle.so"}, {"a/libchain-middle.so", Copy::cutShort}},
         "@/a", std::nullopt},
        {"$LIB in the library path", top, each("w", libs, middle), "@/w/$LIB", std::nullopt},
        {"${PLATFORM} in the library path", top, each("p", platforms, middle), "@/p/${PLATFORM}", std::nullopt},
        {"a word the loader does not know is a folder's name", top, {{"u/$FOO/libchain-middle.so"}}, "@/u/$FOO",
         "u/$FOO/libchain-middle.so"},
        // libchain-old.so has an old run path (DT_RPATH) "$ORIGIN/$LIB:$ORIGIN/${PLATFORM}:$ORIGIN";
        // libchain-bare.so, which it needs, none: the loader looks for
        // what that one needs in the old run path of what brought it in,
        // before the library path.
        {"an old run path before the library path, for what it brings too", old,
         {{"b/libchain-bare.so", Copy::whole, bare}, {"b/libchain-bottom.so", Copy::whole, bottom}}, "@/b",
         "origin/libchain-bare.so"},
        {"$LIB in an old run path", old, with(each("origin", libs, bare), each("origin", libs, bottom)),
         std::nullopt, std::nullopt},
        {"${PLATFORM} in an old run path", old,
         with(each("origin", platforms, bare), {{"origin/x86_64/libchain-bottom.so", Copy::cutShort, bottom}}),
         std::nullopt, std::nullopt},
    };

    int n = 0;
    const auto run = [&](const Case& t) {
        SCOPED_TRACE(t.name);
        const fs::path folder = dir / std::to_string(n++);
        for (const char* made : {"origin", "cwd", "empty"})
            fs::create_directories(folder / made);
        for (const char* library : {t.opened, "libchain-middle.so", "libchain-bottom.so", "libchain-bare.so"})
            fs::copy_file(chain / library, folder / "origin" / library, fs::copy_options::overwrite_existing);
        for (const Placed& p : t.placed)
            place(folder / p.path, p.copy, chain / p.library);
        // What a middle library needs lies beside it, where its run path
        // ($ORIGIN) leads, unless the case places it itself.
        for (const Placed& p : t.placed) {
            const fs::path beside = (folder / p.path).parent_path() / "libchain-bottom.so";
            if (std::string_view(p.library) == middle && !fs::exists(beside))
                fs::copy_file(chain / "libchain-bottom.so", beside);
        }
        std::optional<std::string> libraryPath = t.libraryPath;
        if (libraryPath) {
            for (std::size_t at = libraryPath->find('@'); at != std::string::npos; at = libraryPath->find('@', at))
                libraryPath->replace(at, 1, folder.string());
        }
        const fs::path opened = folder / "origin" / t.opened;
        const std::vector<std::string> checkLines = runProbe(probe, "check", opened, folder / "cwd", libraryPath);
        const std::vector<std::string> loadLines = runProbe(probe, "load", opened, folder / "cwd", libraryPath);
        SCOPED_TRACE("check:" + joined(checkLines) + "\nload:" + joined(loadLines));
        const Checked c = checked(checkLines);
        const Loaded l = loaded(loadLines, folder, opened);

        EXPECT_EQ(c.fault == "relativeFolder", t.throughWorkingFolder);
        if (c.fault && *c.fault == "missing") {
            EXPECT_FALSE(l.error.empty());
        } else if (c.fault) {
            // The file it refuses is the one the loader maps, or fails on.
            EXPECT_TRUE(l.mapped.contains(c.faultFile) || l.error.find(c.faultFile.string()) != std::string::npos);
        } else {
            EXPECT_EQ(l.error, "");
            EXPECT_FALSE(l.signal);
            // What it says nothing of is left out of the comparison.
            std::set<fs::path> mapped = l.mapped;
            std::erase_if(mapped, [&c](const fs::path& file) {
                return std::find(c.unchecked.begin(), c.unchecked.end(), file.filename().string()) != c.unchecked.end();
            });
            EXPECT_EQ(c.found, mapped);
        }
        if (t.taken) {
            const fs::path taken = sameFile(folder / *t.taken);
            EXPECT_TRUE(l.mapped.contains(taken)) << taken;
            EXPECT_TRUE(c.found.contains(taken) || c.faultFile == taken) << taken;
        }
    };
    for (const Case& t : cases) {
        // As root without a "nobody" to run as, no file is unreadable.
        const bool unreadable = std::any_of(t.placed.begin(), t.placed.end(),
                                            [](const Placed& p) { return p.copy == Copy::unreadable; });
        if (unreadable && !unreadableToProbe)
            continue;
        run(t);
    }
}

// A search path's entries as the loader reads them, and a library path
// without the ones relative to the working folder (what the `lodra` program
// starts again with).
TEST(LibrarySearch, EntriesAreReadAsTheLoaderReadsThem)
{
    using nerova::SearchFolder;
    const fs::path origin = "/opt/lodra/bin";
    struct Case {
        const char* path;
        std::vector<std::string> folders;
        std::vector<bool> relative;
    };
    const Case cases[] = {
        {"$ORIGIN/../lib/lodra", {"/opt/lodra/bin/../lib/lodra"}, {false}},
        {"${ORIGIN}//", {"/opt/lodra/bin"}, {false}},
        {"/a::b", {"/a", "", "b"}, {false, true, true}},
        {"/a:/a/", {"/a"}, {false}},
        {"$ORIGINAL/x:$FOO", {"$ORIGINAL/x", "$FOO"}, {true, true}},
        {"", {}, {}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.path);
        const std::vector<SearchFolder> folders = nerova::searchFolders(t.path, ":", origin);
        std::vector<std::string> named;
        std::vector<bool> relative;
        for (const SearchFolder& f : folders) {
            EXPECT_TRUE(f.known);
            named.push_back(f.folder);
            relative.push_back(f.relative());
        }
        EXPECT_EQ(named, t.folders);
        EXPECT_EQ(relative, t.relative);
    }

    const std::pair<const char*, std::optional<std::string>> paths[] = {
        {"/a:/b", std::nullopt},
        {"", std::nullopt},
        {"/a:", "/a"},
        {":/a", "/a"},
        {":", ""},
        {"lib;/a", "/a"},
        {"$ORIGIN/x:$LIB/y:${ORIGIN}:./z", "$ORIGIN/x:${ORIGIN}"},
    };
    for (const auto& [path, kept] : paths) {
        SCOPED_TRACE(path);
        EXPECT_EQ(nerova::withoutRelativeFolders(path), kept);
    }
}
