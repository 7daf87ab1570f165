// The C++ include floors: Lodra/core at the bottom, recognition and records
// on it, the feature folders above them, app/ (and the program's main.cpp)
// on top; no include runs upward or into another feature's folder. Nerova is
// a plain C++ library: it includes neither Lodra nor Qt, and its own core
// includes only itself.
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

// The offences of one file at `file` (a path below the source root, such as
// "Lodra/live/live_session.cpp"), one per include: "Lodra/live/x.cpp:3: Lodra/app/app_store.h".
std::vector<std::string> offences(const std::string& file, const std::string& text)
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
    static const std::regex include(R"(^\s*#\s*include\s*[<"]([^>"]+)[>"])");
    static const std::regex qt(R"(^(Qt\w*/|Q[A-Z]\w*$|q\w+\.h$))");
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        std::smatch match;
        if (!std::regex_search(line, match, include))
            continue;
        const std::string target = match[1];
        const fs::path targetPath(target);
        auto targetPart = targetPath.begin();
        const std::string targetTop = targetPart != targetPath.end() ? (targetPart++)->string() : std::string();
        const std::string targetFolder = targetPart != targetPath.end() ? targetPart->string() : std::string();
        bool bad = false;
        if (top == "Nerova") {
            bad = targetTop == "Lodra" || std::regex_search(target, qt)
                || (folder == "core" && targetTop == "Nerova" && targetFolder != "core");
        } else if (top == "Lodra" && nested && folder != "app" && targetTop == "Lodra") {
            bad = targetFolder != folder && !rule->second.contains(targetFolder)
                && !sanctioned.contains({folder, target});
        }
        if (bad)
            found.push_back(file + ":" + std::to_string(number) + ": " + target);
    }
    return found;
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every offence of the C++ sources under `root`/Lodra and `root`/Nerova.
std::vector<std::string> scan(const fs::path& root, std::size_t& files)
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
            for (std::string& offence : offences(relative, readFile(entry.path())))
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
    for (const Case& c : cases)
        EXPECT_EQ(offences(c.file, c.include).size(), c.offences) << c.file << ": " << c.include;
    EXPECT_EQ(offences("Lodra/media/x.cpp", "").size(), 1u) << "a folder without a rule";
}

TEST(IncludeFloors, APlantedUpwardIncludeInATreeIsFound)
{
    const fs::path root = fs::path(testing::TempDir()) / "include-floors-fixture";
    fs::remove_all(root);
    const std::map<std::string, std::string> tree = {
        {"Lodra/core/clock.h", "#pragma once\n#include <QDateTime>\n#include \"Lodra/core/l10n.h\"\n"},
        {"Lodra/core/planted.cpp", "#include \"Lodra/core/clock.h\"\n\n#include \"Lodra/live/live_session.h\"\n"},
        {"Lodra/live/live_session.h", "#pragma once\n#include \"Lodra/core/clock.h\"\n"},
        {"Lodra/app/app_store.h", "#include \"Lodra/live/live_session.h\"\n"},
        {"Nerova/engines/engine.cpp", "#include \"Nerova/core/error.h\"\n#include <QObject>\n"},
    };
    for (const auto& [file, text] : tree) {
        fs::create_directories((root / file).parent_path());
        std::ofstream(root / file) << text;
    }
    std::size_t files = 0;
    const std::vector<std::string> found = scan(root, files);
    EXPECT_EQ(files, tree.size());
    EXPECT_EQ(found, (std::vector<std::string>{"Lodra/core/planted.cpp:3: Lodra/live/live_session.h",
                                               "Nerova/engines/engine.cpp:2: QObject"}))
        << listed(found);
    fs::remove_all(root);
}

TEST(IncludeFloors, NoIncludeRunsUpward)
{
    std::size_t files = 0;
    const std::vector<std::string> all = scan(fs::path(LODRA_SOURCE_DIR), files);
    ASSERT_GT(files, 100u) << "no sources found under " << LODRA_SOURCE_DIR;
    EXPECT_TRUE(all.empty()) << all.size() << " includes across the floors:" << listed(all);
}

} // namespace
