#include "Lodra/core/settings.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

using namespace lodra;
using lodra::test::TempDir;
namespace fs = std::filesystem;

namespace {
QString pathOf(const fs::path& p) { return QString::fromStdString(p.string()); }
std::string readFile(const fs::path& p)
{
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
} // namespace

TEST(JsonFileSettingsTest, ValuesKeepTheirKindAcrossReopening)
{
    TempDir dir;
    const fs::path file = dir / "cfg" / "settings.json";
    {
        JsonFileSettings s(pathOf(file));
        s.setBool("lodra.saveAudio", false);
        s.setInt("lodra.dictation.retentionDays", 30);
        s.setDouble("lodra.sidebarWidth", 280.5);
        s.setString("lodra.language", "zh");
        s.setJson("lodra.dictation.hotkey", {{"keyCode", 105}, {"isModifierOnly", true}});
    }
    // The file is JSON a person can read.
    const auto doc = nlohmann::json::parse(readFile(file));
    EXPECT_EQ(doc["lodra.saveAudio"], false);
    EXPECT_EQ(doc["lodra.dictation.retentionDays"], 30);
    EXPECT_EQ(doc["lodra.language"], "zh");

    JsonFileSettings s(pathOf(file));
    EXPECT_EQ(s.boolValue("lodra.saveAudio"), false);
    EXPECT_EQ(s.intValue("lodra.dictation.retentionDays"), 30);
    EXPECT_EQ(s.doubleValue("lodra.sidebarWidth"), 280.5);
    EXPECT_EQ(s.stringValue("lodra.language"), QStringLiteral("zh"));
    EXPECT_EQ(s.jsonValue("lodra.dictation.hotkey"), (nlohmann::json{{"keyCode", 105}, {"isModifierOnly", true}}));
}

TEST(JsonFileSettingsTest, AValueOfTheWrongKindReadsAsAbsent)
{
    TempDir dir;
    const fs::path file = dir / "settings.json";
    std::ofstream(file) << R"({"flag": "true", "days": "30", "fraction": 7.5, "width": 300, "text": 1, "nothing": null})";
    JsonFileSettings s(pathOf(file));
    EXPECT_EQ(s.boolValue("flag"), std::nullopt);
    EXPECT_EQ(s.intValue("days"), std::nullopt);
    EXPECT_EQ(s.intValue("fraction"), std::nullopt);
    EXPECT_EQ(s.doubleValue("width"), 300.0); // an integer is a number
    EXPECT_EQ(s.stringValue("text"), std::nullopt);
    EXPECT_EQ(s.boolValue("nothing"), std::nullopt);
    EXPECT_EQ(s.boolValue("missing"), std::nullopt);
}

TEST(JsonFileSettingsTest, ABrokenFileIsSetAsideNotOverwritten)
{
    TempDir dir;
    const fs::path file = dir / "settings.json";
    std::ofstream(file) << R"({"lodra.language": "zh",)"; // cut off
    JsonFileSettings s(pathOf(file));
    EXPECT_EQ(s.stringValue("lodra.language"), std::nullopt);
    s.setString("lodra.language", "en");
    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        if (entry.path().filename().string().starts_with("settings.json.unusable-"))
            aside.push_back(entry.path());
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readFile(aside[0]), R"({"lodra.language": "zh",)");
    EXPECT_EQ(nlohmann::json::parse(readFile(file))["lodra.language"], "en");
}

TEST(JsonFileSettingsTest, EveryWriteIsOnDiskAtOnceAndLeavesNoTemporaryFiles)
{
    TempDir dir;
    const fs::path file = dir / "settings.json";
    JsonFileSettings s(pathOf(file));
    for (int i = 0; i < 5; ++i) {
        s.setInt("lodra.n", i);
        EXPECT_EQ(nlohmann::json::parse(readFile(file))["lodra.n"], i);
    }
    s.remove("lodra.n");
    EXPECT_FALSE(nlohmann::json::parse(readFile(file)).contains("lodra.n"));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"settings.json"});
}

TEST(JsonFileSettingsTest, FolderAndFileAreTheUsersAloneNewOrOld)
{
    // The settings will hold the user's e-mail. Under the usual umask a new
    // file would be world-readable, and older versions left 0755 and 0644.
    const mode_t umaskBefore = ::umask(022);
    for (const bool existed : {false, true}) {
        SCOPED_TRACE(existed ? "made by an older version" : "new");
        TempDir dir;
        const fs::path file = dir / "cfg" / "settings.json";
        if (existed) {
            fs::create_directories(file.parent_path());
            std::ofstream(file) << R"({"lodra.language": "zh"})";
            ASSERT_NE(fs::status(file).permissions() & fs::perms::others_read, fs::perms::none);
        }
        JsonFileSettings s(pathOf(file));
        s.setString("lodra.account.email", "someone@example.com");
        EXPECT_EQ(fs::status(file.parent_path()).permissions(), fs::perms::owner_all);
        EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    }
    ::umask(umaskBefore);
}

TEST(JsonFileSettingsTest, AWriteTheDiskRefusesIsToldAndSavedWithTheNextOne)
{
    TempDir dir;
    const fs::path file = dir / "settings.json";
    JsonFileSettings s(pathOf(file));
    s.setInt("lodra.a", 1);
    int told = 0;
    s.onSaveFailed([&] { ++told; });
    // The file cannot be replaced (a folder with something in it is in its
    // place), as on a full disk.
    fs::remove(file);
    fs::create_directories(file / "in the way");
    s.setInt("lodra.a", 2);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(s.intValue("lodra.a"), 2) << "the change holds while the program runs";
    fs::remove_all(file);
    s.setInt("lodra.b", 3);
    EXPECT_EQ(told, 1);
    JsonFileSettings again(pathOf(file));
    EXPECT_EQ(again.intValue("lodra.a"), 2);
    EXPECT_EQ(again.intValue("lodra.b"), 3);
}

// A start sets aside a settings file above 4 MiB (and every setting with
// it): the store never writes one. A change that would make the file that
// large is refused, the file stays byte for byte, and later changes are
// saved as ever.
TEST(JsonFileSettingsTest, AChangeThatWouldMakeTheFileTooLargeToReadIsRefused)
{
    TempDir dir;
    const fs::path file = dir / "settings.json";
    {
        JsonFileSettings s(pathOf(file));
        s.setString("lodra.language", "zh");
        s.setString("lodra.update.skippedVersion", "0.3.0");
        const std::string before = readFile(file);
        s.setString("lodra.update.skippedVersion", QString(2'150'000, QChar(0x4e2d))); // 6.45 MB of UTF-8
        s.setJson("lodra.dictation.hotkey", nlohmann::json::array({std::string(4'200'000, 'k')}));
        EXPECT_TRUE(readFile(file) == before);
        EXPECT_TRUE(s.stringValue("lodra.update.skippedVersion") == QStringLiteral("0.3.0"));
        EXPECT_FALSE(s.jsonValue("lodra.dictation.hotkey").has_value());
        s.setString("lodra.language", "en");
    }
    JsonFileSettings reopened(pathOf(file));
    EXPECT_EQ(reopened.stringValue("lodra.language"), QStringLiteral("en"));
    EXPECT_EQ(reopened.stringValue("lodra.update.skippedVersion"), QStringLiteral("0.3.0"));
}
