// Each feature's screens talk to their own object: a QML file under a feature
// folder reaches through the store only to the objects that folder owns, and
// gets anything else from the screen that composes it (app/). shell/ holds
// shared components that read nothing of the store.
#include <gtest/gtest.h>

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

const std::map<std::string, std::set<std::string>>& owned()
{
    static const std::map<std::string, std::set<std::string>> table = {
        {"live", {"live", "inputs"}},     {"files", {"files"}},     {"records", {"records"}},
        {"dictation", {"dictation"}},     {"models", {"models"}},   {"account", {"account"}},
        {"settings", {"preferences"}},    {"updates", {"updates"}}, {"shell", {}},
    };
    return table;
}

// Every screen's back button returns through the root.
const std::set<std::string> anyScreen = {"goBack"};

// The offences in one QML file of `folder`, one per use: "live/LiveView.qml:24: AppStore.models".
std::vector<std::string> offences(const std::string& folder, const std::string& file, const std::string& text)
{
    std::vector<std::string> found;
    if (folder == "app")
        return found;
    const auto rule = owned().find(folder);
    if (rule == owned().end()) {
        found.push_back(file + ": a folder with QML that has no rule");
        return found;
    }
    static const std::regex storeUse(R"(\bAppStore\s*\.\s*([A-Za-z_]\w*))");
    static const std::regex pathLoad(R"(resolvedUrl\s*\(\s*"\.\./)");
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        if (const auto comment = line.find("//"); comment != std::string::npos)
            line.erase(comment);
        const std::string where = folder + "/" + file + ":" + std::to_string(number) + ": ";
        for (std::sregex_iterator it(line.begin(), line.end(), storeUse), end; it != end; ++it) {
            const std::string name = (*it)[1];
            if (!rule->second.contains(name) && !anyScreen.contains(name))
                found.push_back(where + "AppStore." + name);
        }
        if (std::regex_search(line, pathLoad))
            found.push_back(where + "loads another folder's file by path");
    }
    return found;
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(QmlBoundaries, TheRuleTellsOwnUsesFromForeignOnes)
{
    struct Case {
        const char* folder;
        const char* text;
        std::size_t offences;
    };
    const Case cases[] = {
        {"live", "text: AppStore.live.recording", 0},
        {"live", "x: AppStore.inputs.defaultInput", 0},
        {"live", "text: AppStore.models.liveModelID", 1},
        {"live", "a: AppStore.records.all; b: AppStore.view", 2},
        {"records", "onClicked: AppStore.goBack()", 0},
        {"files", "// AppStore.models is injected", 0},
        {"app", "a: AppStore.models.liveModelID; b: AppStore.toaster.visible", 0},
        {"shell", "visible: AppStore.toaster.visible", 1},
        {"live", "source: Qt.resolvedUrl(\"../files/FilesView.qml\")", 1},
        {"settings", "x: AppStore.preferences.language", 0},
        {"settings", "x: AppStore . dictation.axTrusted", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(offences(c.folder, "Some.qml", c.text).size(), c.offences) << c.folder << ": " << c.text;
    EXPECT_EQ(offences("media", "Some.qml", "").size(), 1u) << "a folder without a rule";
}

TEST(QmlBoundaries, NoScreenNamesAnotherFeaturesObject)
{
    const fs::path root = fs::path(LODRA_SOURCE_DIR) / "Lodra";
    std::vector<std::string> all;
    std::size_t files = 0;
    for (const fs::directory_entry& folder : fs::directory_iterator(root)) {
        if (!folder.is_directory())
            continue;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder.path())) {
            if (entry.path().extension() != ".qml")
                continue;
            ++files;
            for (std::string& offence : offences(folder.path().filename().string(),
                                                 entry.path().filename().string(), readFile(entry.path())))
                all.push_back(std::move(offence));
        }
    }
    ASSERT_GT(files, 0u) << "no QML found under " << root;
    std::string list;
    for (const std::string& offence : all)
        list += "\n  " + offence;
    EXPECT_TRUE(all.empty()) << all.size() << " uses of another feature's object:" << list;
}

} // namespace
