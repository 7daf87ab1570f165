#include "Lodra/core/settings.h"
#include "support/qt_wait.h"
#include "support/full_disk.h"
#include "support/settings_lock_holder.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLockFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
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
// The value the file holds under `key`; null when none (or no file).
nlohmann::json savedValue(const fs::path& file, const std::string& key)
{
    const auto doc = nlohmann::json::parse(readFile(file), nullptr, false);
    return doc.is_object() && doc.contains(key) ? doc[key] : nlohmann::json();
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
    std::optional<nerova::DiskCause> why;
    s.onSaveFailed([&](nerova::DiskCause cause) {
        ++told;
        why = cause;
    });
    // The file cannot be replaced (a folder with something in it is in its
    // place): told as a name something else takes.
    fs::remove(file);
    fs::create_directories(file / "in the way");
    s.setInt("lodra.a", 2);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(why, nerova::DiskCause::nameTaken);
    EXPECT_EQ(s.refusedCause(), nerova::DiskCause::nameTaken);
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

// QSettings takes "settings.json.lock" around each write and waits for it
// without end; QLockFile calls a lock it cannot read stale only after 30 s.
// A kill between the lock's making and its first write leaves it empty:
// the next change must neither wait for it (the window would freeze) nor
// be lost.
TEST(JsonFileSettingsTest, ALockThatNoRunningProcessHoldsIsTakenAtOnce)
{
    struct Case {
        const char* name;
        std::string text;
    };
    const std::string ownPid = std::to_string(QCoreApplication::applicationPid());
    for (const Case& c : {Case{"empty, left by a kill", ""}, Case{"not a lock's text", "\x01\x02garbage"},
                          Case{"naming this very process (its pid was reused)", ownPid + "\ncore_app_tests\nhost\n"}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path file = dir / "settings.json";
        const fs::path lock = dir / "settings.json.lock";
        std::ofstream(lock) << c.text;
        // Made by the launch before this one.
        fs::last_write_time(lock, fs::file_time_type::clock::now() - std::chrono::seconds(10));
        JsonFileSettings s(pathOf(file));
        QElapsedTimer took;
        took.start();
        s.setString("lodra.language", "zh");
        EXPECT_LT(took.elapsed(), 5000) << "the write waited for the lock";
        EXPECT_EQ(savedValue(file, "lodra.language"), "zh");
        EXPECT_TRUE(s.allSaved());
        EXPECT_FALSE(fs::exists(lock));
    }
}

TEST(JsonFileSettingsTest, AFreshlyLeftEmptyLockHoldsAChangeOnlyForAMoment)
{
    TempDir dir;
    const fs::path file = dir / "settings.json";
    JsonFileSettings s(pathOf(file));
    std::ofstream(dir / "settings.json.lock") << "";
    QElapsedTimer took;
    took.start();
    s.setString("lodra.language", "zh");
    EXPECT_LT(took.elapsed(), 5000) << "the write waited for the lock";
    EXPECT_EQ(s.stringValue("lodra.language"), QStringLiteral("zh"));
    // Saved without another change, long before QLockFile's 30 s.
    WAIT_EQ(savedValue(file, "lodra.language"), nlohmann::json("zh"));
    EXPECT_LT(took.elapsed(), 10000);
}

// A process that holds the lock is waited for, by a timer rather than on
// the caller's thread: the change holds in memory, and reaches the file
// once the lock is let go.
TEST(JsonFileSettingsTest, ALockAProcessHoldsDelaysTheChangeWithoutBlocking)
{
    TempDir dir;
    const fs::path file = dir / "settings.json";
    JsonFileSettings s(pathOf(file));
    s.setString("lodra.language", "en");
    QLockFile holder(pathOf(dir / "settings.json.lock"));
    ASSERT_TRUE(holder.tryLock(0));
    int told = 0;
    s.onSaveFailed([&](nerova::DiskCause) { ++told; });
    QElapsedTimer took;
    took.start();
    s.setString("lodra.language", "zh");
    s.setInt("lodra.dictation.retentionDays", 30);
    EXPECT_LT(took.elapsed(), 5000);
    EXPECT_EQ(s.stringValue("lodra.language"), QStringLiteral("zh"));
    EXPECT_EQ(s.intValue("lodra.dictation.retentionDays"), 30);
    EXPECT_EQ(savedValue(file, "lodra.language"), "en");
    EXPECT_TRUE(fs::exists(dir / "settings.json.lock")) << "a held lock is never removed";
    holder.unlock();
    WAIT_EQ(savedValue(file, "lodra.language"), nlohmann::json("zh"));
    EXPECT_EQ(savedValue(file, "lodra.dictation.retentionDays"), 30);
    EXPECT_TRUE(s.allSaved());
    EXPECT_EQ(told, 0) << "a busy lock is no failure";
}

// A change a full disk refused is saved as soon as the disk takes writes
// again, without another change; at the latest as the settings close (the
// program quits), so the next start is in the chosen language.
TEST(JsonFileSettingsTest, AChangeAFullDiskRefusedIsSavedOnceThereIsRoom)
{
    for (const bool quitFirst : {false, true}) {
        SCOPED_TRACE(quitFirst ? "the program quits as soon as there is room" : "the program runs on");
        TempDir dir;
        test::FullDisk disk(dir / "cfg");
        LODRA_REQUIRE(disk.mounted(), "root, for a small file system of the test's own (tmpfs)");
        const fs::path file = dir / "cfg" / "settings.json";
        {
            JsonFileSettings s(pathOf(file));
            s.setString("lodra.language", "en");
            int told = 0;
            std::optional<nerova::DiskCause> why;
            s.onSaveFailed([&](nerova::DiskCause cause) {
                ++told;
                why = cause;
            });
            disk.fill();
            s.setString("lodra.language", "zh");
            EXPECT_EQ(told, 1);
            EXPECT_EQ(why, nerova::DiskCause::noSpace) << "told as a full disk, by the disk itself";
            EXPECT_EQ(savedValue(file, "lodra.language"), "en");
            EXPECT_FALSE(s.allSaved());
            disk.makeRoom();
            if (!quitFirst) {
                WAIT_EQ(savedValue(file, "lodra.language"), nlohmann::json("zh"));
                EXPECT_TRUE(s.allSaved());
                EXPECT_EQ(told, 1) << "told once";
            }
        }
        EXPECT_EQ(savedValue(file, "lodra.language"), "zh");
        EXPECT_EQ(JsonFileSettings(pathOf(file)).stringValue("lodra.language"), QStringLiteral("zh"));
    }
}

// At quit, after the event loop, a change still waiting for another
// process's lock is written once that process lets go within the bound;
// past the bound the quit goes on and says the change was not saved.
TEST(JsonFileSettingsTest, AtQuitAChangeWaitingForAnotherProcessesLockIsWrittenWithinTheBound)
{
    struct Case {
        const char* name;
        int holdSeconds;
        std::chrono::milliseconds bound;
        Settings::QuitSave expected;
    };
    for (const Case& c : {Case{"let go within the bound", 1, std::chrono::milliseconds(20'000), Settings::QuitSave::saved},
                          Case{"held past the bound", 600, std::chrono::milliseconds(1000), Settings::QuitSave::lockBusy}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path file = dir / "settings.json";
        auto s = std::make_unique<JsonFileSettings>(pathOf(file));
        s->setString("lodra.language", "en");
        test::SettingsLockHolder holder(dir / "settings.json.lock", c.holdSeconds);
        ASSERT_TRUE(holder.waitHeld()) << "the other process never took the lock";
        s->setString("lodra.language", "zh");
        ASSERT_FALSE(s->allSaved()) << "the lock was not busy";
        EXPECT_EQ(savedValue(file, "lodra.language"), "en");

        QElapsedTimer took;
        took.start();
        EXPECT_EQ(s->settleBeforeQuit(c.bound), c.expected);
        if (c.expected == Settings::QuitSave::saved) {
            EXPECT_EQ(savedValue(file, "lodra.language"), "zh");
            EXPECT_TRUE(s->allSaved());
        } else {
            // A timer may fire early; a busy machine only makes it later.
            EXPECT_GE(took.elapsed(), c.bound.count() * 95 / 100);
            EXPECT_LT(took.elapsed(), c.bound.count() + 10'000) << "the wait was not bounded";
            EXPECT_EQ(savedValue(file, "lodra.language"), "en");
            EXPECT_TRUE(fs::exists(dir / "settings.json.lock")) << "a held lock is never removed";
        }
        s.reset();
    }
}
