// The C++ include floors: Lodra/core at the bottom, recognition and records
// on it, the feature folders above them, app/ (and the program's main.cpp)
// on top; no include runs upward or into another feature's folder. Nerova is
// a plain C++ library: it includes neither Lodra nor Qt, and its own core
// includes only itself. An include is judged by the file it reaches, found
// the way the compiler finds it: "x.h" in the including file's folder first,
// then (like <x.h>) in each folder of the build's include path, which holds
// every area folder of the app. A bare name or a path with ".." can run
// upward as well as a full one.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::set<std::string> features = {"live", "files", "dictation", "models", "account", "settings", "updates"};

// The Lodra folders each folder may include (its own always).
const std::map<std::string, std::set<std::string>>& floors()
{
    static const std::map<std::string, std::set<std::string>> table = [] {
        std::map<std::string, std::set<std::string>> t = {
            {"core", {}},
            {"recognition", {"core"}},
            {"records", {"core"}},
            {"shell", {"core"}},
        };
        for (const std::string& feature : features)
            t[feature] = {"core", "recognition", "records"};
        return t;
    }();
    return table;
}

// Single headers of a feature that another feature keeps as plain values.
const std::set<std::pair<std::string, std::string>> sanctioned = {
    // The settings store the dictation hotkey.
    {"settings", "Lodra/dictation/hotkey_spec.h"},
};

// Where the build looks for included files, as folders below the source root
// ("" is the root itself): the app's search path for Lodra's files, the
// engines' for Nerova's.
struct IncludePaths {
    std::vector<fs::path> lodra;
    std::vector<fs::path> nerova;
};

// The file below `root` that `#include "target"` (or `<target>` when
// `bracketed`) in `file` reaches, as a path below the root; the name as
// written when no file of the tree matches (a system or generated header).
std::string resolved(const fs::path& root, const IncludePaths& paths, const std::string& file,
                     const std::string& target, bool bracketed)
{
    std::vector<fs::path> folders;
    if (!bracketed)
        folders.push_back(fs::path(file).parent_path());
    const std::vector<fs::path>& searched = file.starts_with("Nerova/") ? paths.nerova : paths.lodra;
    folders.insert(folders.end(), searched.begin(), searched.end());
    for (const fs::path& folder : folders) {
        const fs::path candidate = (folder / target).lexically_normal();
        if (candidate.empty() || *candidate.begin() == "..")
            continue; // outside the tree
        std::error_code error;
        if (fs::is_regular_file(root / candidate, error))
            return candidate.generic_string();
    }
    return target;
}

// The offences of one file at `file` (a path below `root`, such as
// "Lodra/live/live_session.cpp"), one per include, with the file it reaches
// when written otherwise: "Lodra/live/x.cpp:3: app_store.h (Lodra/app/app_store.h)".
std::vector<std::string> offences(const fs::path& root, const IncludePaths& paths, const std::string& file,
                                  const std::string& text)
{
    std::vector<std::string> found;
    const fs::path path(file);
    auto part = path.begin();
    const std::string top = part != path.end() ? (part++)->string() : std::string();
    const bool nested = std::distance(path.begin(), path.end()) > 2;
    const std::string folder = nested ? part->string() : std::string();

    const auto rule = floors().find(folder);
    if (top == "Lodra" && nested && folder != "app" && rule == floors().end()) {
        found.push_back(file + ": a folder with no rule");
        return found;
    }
    static const std::regex include(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
    static const std::regex qt(R"(^(Qt\w*/|Q[A-Z]\w*$|q\w+\.h$))");
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        std::smatch match;
        if (!std::regex_search(line, match, include))
            continue;
        const std::string written = match[2];
        const std::string target = resolved(root, paths, file, written, match[1] == "<");
        const fs::path targetPath(target);
        auto targetPart = targetPath.begin();
        const std::string targetTop = targetPart != targetPath.end() ? (targetPart++)->string() : std::string();
        const std::string targetFolder = targetPart != targetPath.end() ? targetPart->string() : std::string();
        bool bad = false;
        if (top == "Nerova") {
            bad = targetTop == "Lodra" || std::regex_search(written, qt)
                || (folder == "core" && targetTop == "Nerova" && targetFolder != "core");
        } else if (top == "Lodra" && nested && folder != "app" && targetTop == "Lodra") {
            bad = targetFolder != folder && !rule->second.contains(targetFolder)
                && !sanctioned.contains({folder, target});
        }
        if (bad)
            found.push_back(file + ":" + std::to_string(number) + ": " + written
                            + (written != target ? " (" + target + ")" : std::string()));
    }
    return found;
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every offence of the C++ sources under `root`/Lodra and `root`/Nerova.
std::vector<std::string> scan(const fs::path& root, const IncludePaths& paths, std::size_t& files)
{
    std::vector<std::string> all;
    for (const char* top : {"Lodra", "Nerova"}) {
        if (!fs::is_directory(root / top))
            continue;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root / top)) {
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp"))
                continue;
            ++files;
            const std::string relative = entry.path().lexically_relative(root).generic_string();
            for (std::string& offence : offences(root, paths, relative, readFile(entry.path())))
                all.push_back(std::move(offence));
        }
    }
    std::sort(all.begin(), all.end());
    return all;
}

std::string listed(const std::vector<std::string>& all)
{
    std::string list;
    for (const std::string& offence : all)
        list += "\n  " + offence;
    return list;
}

// Writes `files` (path below `root` → text) into a fresh folder.
void plant(const fs::path& root, const std::map<std::string, std::string>& files)
{
    fs::remove_all(root);
    fs::create_directories(root);
    for (const auto& [file, text] : files) {
        fs::create_directories((root / file).parent_path());
        std::ofstream(root / file) << text;
    }
}

// The folders of one of the build's include paths (LODRA_INCLUDE_PATHS_DIR/
// `name`.txt, one absolute folder a line) that lie in the source tree.
std::vector<fs::path> buildIncludePath(const std::string& name)
{
    const fs::path source = fs::path(LODRA_SOURCE_DIR).lexically_normal();
    std::istringstream lines(readFile(fs::path(LODRA_INCLUDE_PATHS_DIR) / (name + ".txt")));
    std::vector<fs::path> folders;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty())
            continue;
        const fs::path relative = fs::path(line).lexically_normal().lexically_relative(source);
        if (relative.empty() || *relative.begin() == "..")
            continue; // the build folder's generated headers, system folders
        folders.push_back(relative == "." ? fs::path() : relative);
    }
    return folders;
}

// A tree's search paths shaped like the build's: the root, then the app's
// area folders.
const IncludePaths& plantedPaths()
{
    static const IncludePaths paths = {
        {"", "Lodra/core", "Lodra/recognition", "Lodra/records", "Lodra/live", "Lodra/files", "Lodra/dictation",
         "Lodra/settings", "Lodra/app"},
        {""},
    };
    return paths;
}

TEST(IncludeFloors, TheRuleTellsDownwardIncludesFromUpwardOnes)
{
    struct Case {
        const char* file;
        const char* include;
        std::size_t offences;
    };
    const Case cases[] = {
        {"Lodra/live/live_session.cpp", "#include \"Lodra/core/l10n.h\"", 0},
        {"Lodra/live/live_session.cpp", "#include \"Lodra/recognition/live_engine.h\"", 0},
        {"Lodra/files/file_queue.h", "#include \"Lodra/records/transcript_record.h\"", 0},
        {"Lodra/files/file_queue.h", "#include \"Lodra/live/live_session.h\"", 1},
        {"Lodra/live/x.cpp", "  #  include \"Lodra/app/app_store.h\"", 1},
        {"Lodra/core/x.h", "#include \"Lodra/recognition/recognizer.h\"", 1},
        {"Lodra/recognition/x.h", "#include \"Lodra/records/record_library.h\"", 1},
        {"Lodra/records/x.h", "#include \"Lodra/recognition/recognizer.h\"", 1},
        {"Lodra/settings/preferences.h", "#include \"Lodra/dictation/hotkey_spec.h\"", 0},
        {"Lodra/settings/preferences.h", "#include \"Lodra/dictation/dictation_service.h\"", 1},
        {"Lodra/app/app_store.h", "#include \"Lodra/live/live_session.h\"", 0},
        {"Lodra/main.cpp", "#include \"Lodra/app/application.h\"", 0},
        {"Lodra/live/x.cpp", "// #include \"Lodra/app/app_store.h\" in a comment is no include", 0},
        {"Nerova/engines/x.cpp", "#include \"Nerova/core/channel.h\"", 0},
        {"Nerova/engines/x.cpp", "#include <QString>", 1},
        {"Nerova/models/x.cpp", "#include <QtCore/qglobal.h>", 1},
        {"Nerova/models/x.cpp", "#include <queue>", 0},
        {"Nerova/engines/x.cpp", "#include \"Lodra/core/l10n.h\"", 1},
        {"Nerova/core/x.h", "#include \"Nerova/engines/mic_source.h\"", 1},
    };
    // Over an empty tree every include is judged as written.
    const fs::path root = fs::path(testing::TempDir()) / "include-floors-empty";
    plant(root, {});
    for (const Case& c : cases)
        EXPECT_EQ(offences(root, plantedPaths(), c.file, c.include).size(), c.offences) << c.file << ": " << c.include;
    EXPECT_EQ(offences(root, plantedPaths(), "Lodra/media/x.cpp", "").size(), 1u) << "a folder without a rule";
    fs::remove_all(root);
}

TEST(IncludeFloors, AnIncludeIsJudgedByTheFileItReachesHoweverItIsWritten)
{
    const fs::path root = fs::path(testing::TempDir()) / "include-floors-reach";
    plant(root, {
                    {"Lodra/core/l10n.h", ""},
                    {"Lodra/core/clock.h", ""},
                    {"Lodra/live/clock.h", ""},
                    {"Lodra/live/live_session.h", ""},
                    {"Lodra/live/session.h", ""},
                    {"Lodra/files/session.h", ""},
                    {"Lodra/dictation/hotkey_spec.h", ""},
                    {"Lodra/app/app_store.h", ""},
                    {"Nerova/core/error.h", ""},
                    {"Nerova/engines/mic_source.h", ""},
                });
    struct Case {
        const char* file;
        const char* include;
        std::vector<std::string> offences;
    };
    const Case cases[] = {
        // Upward by bare name: every area folder is on the app's include path.
        {"Lodra/live/x.cpp", "#include \"app_store.h\"", {"Lodra/live/x.cpp:1: app_store.h (Lodra/app/app_store.h)"}},
        {"Lodra/core/x.h", "#include <live_session.h>", {"Lodra/core/x.h:1: live_session.h (Lodra/live/live_session.h)"}},
        {"Lodra/files/x.cpp", "#include \"live_session.h\"",
         {"Lodra/files/x.cpp:1: live_session.h (Lodra/live/live_session.h)"}},
        // Upward by a relative path, from the including file's folder.
        {"Lodra/live/x.cpp", "#include \"../app/app_store.h\"",
         {"Lodra/live/x.cpp:1: ../app/app_store.h (Lodra/app/app_store.h)"}},
        {"Lodra/core/sub/x.cpp", "#include \"../../live/live_session.h\"",
         {"Lodra/core/sub/x.cpp:1: ../../live/live_session.h (Lodra/live/live_session.h)"}},
        {"Nerova/core/x.h", "#include \"../engines/mic_source.h\"",
         {"Nerova/core/x.h:1: ../engines/mic_source.h (Nerova/engines/mic_source.h)"}},
        {"Nerova/engines/x.cpp", "#include \"../../Lodra/core/l10n.h\"",
         {"Nerova/engines/x.cpp:1: ../../Lodra/core/l10n.h (Lodra/core/l10n.h)"}},
        // Nerova's include path has no area folder: a bare name there finds
        // none of the app's headers.
        {"Nerova/engines/x.cpp", "#include \"app_store.h\"", {}},
        // Downward, however written.
        {"Lodra/live/x.cpp", "#include \"l10n.h\"", {}},
        {"Lodra/live/x.cpp", "#include \"../core/l10n.h\"", {}},
        {"Lodra/app/x.cpp", "#include \"live_session.h\"", {}},
        {"Nerova/engines/x.cpp", "#include \"../core/error.h\"", {}},
        {"Lodra/settings/x.h", "#include \"hotkey_spec.h\"", {}},
        // The same folder is searched first, before a folder of the path
        // that holds a file of that name; a bracketed name skips it.
        {"Lodra/live/x.cpp", "#include \"live_session.h\"", {}},
        {"Lodra/files/x.cpp", "#include \"session.h\"", {}},
        {"Lodra/files/x.cpp", "#include <session.h>", {"Lodra/files/x.cpp:1: session.h (Lodra/live/session.h)"}},
        // The path's folders in their order: core's comes before live's.
        {"Lodra/records/x.cpp", "#include \"clock.h\"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(offences(root, plantedPaths(), c.file, c.include), c.offences) << c.file << ": " << c.include;
    fs::remove_all(root);
}

TEST(IncludeFloors, APlantedUpwardIncludeInATreeIsFound)
{
    const fs::path root = fs::path(testing::TempDir()) / "include-floors-fixture";
    const std::map<std::string, std::string> tree = {
        {"Lodra/core/clock.h", "#pragma once\n#include <QDateTime>\n#include \"Lodra/core/l10n.h\"\n"},
        {"Lodra/core/planted.cpp", "#include \"Lodra/core/clock.h\"\n\n#include \"Lodra/live/live_session.h\"\n"},
        {"Lodra/core/planted_bare.cpp", "#include \"clock.h\"\n#include \"app_store.h\"\n"},
        {"Lodra/live/live_session.h", "#pragma once\n#include \"Lodra/core/clock.h\"\n#include \"../app/app_store.h\"\n"},
        {"Lodra/app/app_store.h", "#include \"Lodra/live/live_session.h\"\n#include \"clock.h\"\n"},
        {"Nerova/engines/engine.cpp", "#include \"Nerova/core/error.h\"\n#include <QObject>\n"},
    };
    plant(root, tree);
    std::size_t files = 0;
    const std::vector<std::string> found = scan(root, plantedPaths(), files);
    EXPECT_EQ(files, tree.size());
    EXPECT_EQ(found, (std::vector<std::string>{"Lodra/core/planted.cpp:3: Lodra/live/live_session.h",
                                               "Lodra/core/planted_bare.cpp:2: app_store.h (Lodra/app/app_store.h)",
                                               "Lodra/live/live_session.h:3: ../app/app_store.h (Lodra/app/app_store.h)",
                                               "Nerova/engines/engine.cpp:2: QObject"}))
        << listed(found);
    fs::remove_all(root);
}

TEST(IncludeFloors, NoIncludeRunsUpward)
{
    // The build's own search paths, which put every area folder of the app
    // on the path (a bare name then compiles from anywhere).
    const IncludePaths paths{buildIncludePath("lodra"), buildIncludePath("nerova")};
    for (const char* folder : {"", "Lodra/core", "Lodra/live", "Lodra/app"})
        ASSERT_NE(std::find(paths.lodra.begin(), paths.lodra.end(), fs::path(folder)), paths.lodra.end())
            << "the app's include path has no \"" << folder << "\"";
    ASSERT_NE(std::find(paths.nerova.begin(), paths.nerova.end(), fs::path()), paths.nerova.end());

    std::size_t files = 0;
    const std::vector<std::string> all = scan(fs::path(LODRA_SOURCE_DIR), paths, files);
    ASSERT_GT(files, 100u) << "no sources found under " << LODRA_SOURCE_DIR;
    EXPECT_TRUE(all.empty()) << all.size() << " includes across the floors:" << listed(all);
}

} // namespace
