#include "Lodra/core/atomic_file.h"
#include "Lodra/records/record_json.h"
#include "Lodra/records/record_store.h"
#include "record_test_support.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

using namespace lodra;
using namespace lodra::test;
namespace fs = std::filesystem;

namespace {

void writeText(const fs::path& p, const std::string& text)
{
    std::ofstream(p, std::ios::binary) << text;
}

std::string readText(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

QStringList titles(const QList<TranscriptRecord>& records)
{
    QStringList out;
    for (const auto& r : records)
        out << r.title;
    return out;
}

std::vector<std::string> namesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(RecordStore, FirstStartThenFirstSave)
{
    TempDir tmp;
    const RecordStore store(tmp / "Lodra/Records");
    EXPECT_TRUE(store.loadAll().isEmpty());
    EXPECT_FALSE(fs::exists(tmp / "Lodra")); // loading creates nothing

    const TranscriptRecord r = makeRecord("first", utc(2024, 5, 1, 8), RecordOrigin::file, {seg("00:00", "hi", 1)});
    const mode_t umaskBefore = ::umask(022); // the usual one: new files world-readable
    EXPECT_FALSE(store.save(r));
    ::umask(umaskBefore);
    const fs::path file = tmp / "Lodra/Records" / (uuidText(r.id) + ".json");
    EXPECT_EQ(readText(file), encodeRecord(r));
    EXPECT_EQ(store.loadAll(), QList<TranscriptRecord>{r});
    // The user's transcripts are theirs alone.
    EXPECT_EQ(fs::status(tmp / "Lodra").permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(tmp / "Lodra/Records").permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST(RecordStore, LoadsOnlyValidJsonRecordsNewestFirst)
{
    TempDir tmp;
    const RecordStore store(tmp.path());
    const auto oldest = makeRecord("oldest", utc(2023, 1, 1));
    const auto middle = makeRecord("middle", utc(2024, 1, 1));
    const auto newest = makeRecord("newest", utc(2025, 1, 1));
    // File names that sort against the dates.
    writeText(tmp / "a.json", encodeRecord(newest));
    writeText(tmp / "c.json", encodeRecord(oldest));
    writeText(tmp / ".hidden.json", encodeRecord(middle)); // hidden entries count
    writeText(tmp / "empty.json", "");
    writeText(tmp / "broken.json", encodeRecord(newest).substr(0, 40));
    writeText(tmp / "foreign.json", R"({"name": "not a record"})");
    writeText(tmp / "record.txt", encodeRecord(makeRecord("txt", utc(2024, 6, 1))));
    writeText(tmp / "CAPS.JSON", encodeRecord(makeRecord("caps", utc(2024, 6, 1))));
    writeText(tmp / ".x.json.tmp-0001", encodeRecord(makeRecord("temp", utc(2024, 6, 1))));
    fs::create_directory(tmp / "folder.json");
    const auto before = namesIn(tmp.path());

    EXPECT_EQ(titles(store.loadAll()), (QStringList{"newest", "middle", "oldest"}));
    EXPECT_EQ(namesIn(tmp.path()), before); // bad files are left alone
}

TEST(RecordStore, SaveReplacesDeleteRemovesOnlyTheIdsFile)
{
    TempDir tmp;
    const RecordStore store(tmp.path());
    auto r = makeRecord("draft", utc(2024, 2, 2));
    ASSERT_FALSE(store.save(r));
    r.title = "final";
    ASSERT_FALSE(store.save(r));
    EXPECT_EQ(namesIn(tmp.path()), std::vector<std::string>{uuidText(r.id) + ".json"});
    EXPECT_EQ(titles(store.loadAll()), QStringList{"final"});

    EXPECT_FALSE(store.remove(r.id));
    EXPECT_TRUE(namesIn(tmp.path()).empty());
    EXPECT_FALSE(store.remove(QUuid::createUuid())); // no file: nothing happens
}

TEST(RecordStore, OneRecordPerIdAndDeleteRemovesOnlyTheFilesOfTheListedRecord)
{
    // Files as a user's copies, renames and restores leave them: which one
    // is listed, and that deleting it removes its own files (the one it came
    // from, and the one named by its id once it was saved there) and leaves
    // the others, which were never shown, to be listed in its place.
    struct File {
        const char* name; // "<id>" stands for the id's own name
        const char* title;
        int day;
    };
    struct Case {
        const char* name;
        std::vector<File> files;
        const char* listed;
        bool savedSince; // the listed record was saved again after the load
        std::vector<const char*> left;
        const char* listedNext; // "" for none
    };
    const Case cases[] = {
        {"renamed", {{"renamed.json", "only", 1}}, "only", false, {}, ""},
        {"renamed, then saved under its id", {{"renamed.json", "only", 1}}, "only", true, {}, ""},
        {"own name wins over a newer copy", {{"<id>", "own", 1}, {"copy.json", "newer copy", 9}}, "own", false,
         {"copy.json"}, "newer copy"},
        {"own name wins over an older copy", {{"a.json", "older copy", 1}, {"<id>", "own", 5}}, "own", false,
         {"a.json"}, "older copy"},
        {"latest of three copies", {{"a.json", "older", 1}, {"b.json", "newer", 3}, {"c.json", "oldest", 0}}, "newer",
         true, {"a.json", "c.json"}, "older"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        const RecordStore store(tmp.path());
        const auto id = QUuid::createUuid();
        for (const File& f : c.files) {
            auto r = makeRecord(f.title, utc(2024, 3, 1 + f.day));
            r.id = id;
            const std::string name = f.name == std::string("<id>") ? uuidText(id) + ".json" : f.name;
            writeText(tmp / name, encodeRecord(r));
        }
        const auto records = store.loadAll();
        ASSERT_EQ(titles(records), QStringList{c.listed});
        if (c.savedSince)
            ASSERT_FALSE(store.save(records.front()));

        EXPECT_FALSE(store.remove(id));
        std::vector<std::string> left(c.left.begin(), c.left.end());
        EXPECT_EQ(namesIn(tmp.path()), left);
        EXPECT_EQ(titles(store.loadAll()), *c.listedNext ? QStringList{c.listedNext} : QStringList{});
    }

    // Two hundred files of one id: one record is listed, and deleting it
    // takes its own file only.
    TempDir tmp;
    const RecordStore store(tmp.path());
    const auto id = QUuid::createUuid();
    for (int i = 0; i < 200; ++i) {
        auto r = makeRecord(QString::number(i), utc(2024, 3, 1).addSecs(i));
        r.id = id;
        writeText(tmp / ("copy-" + std::to_string(i) + ".json"), encodeRecord(r));
    }
    EXPECT_EQ(titles(store.loadAll()), QStringList{"199"});
    EXPECT_FALSE(store.remove(id));
    EXPECT_EQ(namesIn(tmp.path()).size(), 199u);
    EXPECT_FALSE(fs::exists(tmp / "copy-199.json"));
    EXPECT_EQ(titles(store.loadAll()), QStringList{"198"});
}

TEST(RecordStore, ANewRecordNeverReplacesAFileOfItsName)
{
    TempDir tmp;
    const RecordStore store(tmp.path());
    const auto r = makeRecord("new", utc(2024, 3, 1));
    // What the list skipped (a file it refused) still has the record's name.
    const std::string skipped = "{\"title\": \"\\ud800 a lone surrogate\"}";
    writeText(store.fileFor(r.id), skipped);
    EXPECT_TRUE(store.loadAll().isEmpty());
    EXPECT_EQ(store.saveNew(r), std::errc::file_exists);
    EXPECT_EQ(readText(store.fileFor(r.id)), skipped);
    EXPECT_FALSE(store.remove(r.id));
    EXPECT_EQ(readText(store.fileFor(r.id)), skipped) << "a file the store never loaded is not the record's";

    fs::remove(store.fileFor(r.id));
    EXPECT_FALSE(store.saveNew(r));
    EXPECT_EQ(store.loadAll(), QList<TranscriptRecord>{r});
}

TEST(RecordStore, AFileThatCannotBeRemovedIsReportedAndTheRestGo)
{
    TempDir tmp;
    const RecordStore store(tmp.path());
    auto r = makeRecord("stuck", utc(2024, 3, 1));
    writeText(tmp / "copy.json", encodeRecord(r));
    ASSERT_EQ(store.loadAll().size(), 1);
    ASSERT_FALSE(store.save(r)); // both files are the record's now
    // The copy's name is now a folder with something in it: removal fails.
    fs::remove(tmp / "copy.json");
    fs::create_directories(tmp / "copy.json" / "inside");
    EXPECT_TRUE(store.remove(r.id));
    EXPECT_FALSE(fs::exists(store.fileFor(r.id)));
    fs::remove_all(tmp / "copy.json");
    EXPECT_FALSE(store.remove(r.id)) << "a second try may succeed";
}

TEST(RecordStore, HostileFilesAreSkippedWithALogLineAndTheOthersLoad)
{
    TempDir tmp;
    const RecordStore store(tmp.path());
    const auto good = makeRecord("good", utc(2024, 1, 1));
    writeText(tmp / "good.json", encodeRecord(good));
    auto sparse = [&](const char* name, std::uintmax_t size) {
        writeText(tmp / name, encodeRecord(makeRecord(name, utc(2024, 1, 2))));
        fs::resize_file(tmp / name, size); // a hole: takes no room on disk
    };
    sparse("sparse-40g.json", 40ull << 30);
    sparse("just-over-the-cap.json", RecordStore::maxRecordFileBytes + 1);
    writeText(tmp / "nul-bytes.json", std::string(4096, '\0'));
    writeText(tmp / "deep.json", std::string(100000, '[') + std::string(100000, ']'));
    writeText(tmp / "bad-utf8.json", "{\"id\": \"\xff\xfe\"}");
    fs::create_symlink("/dev/zero", tmp / "zero.json");
    const auto before = namesIn(tmp.path());

    std::vector<std::string> logged;
    static std::vector<std::string>* sink;
    sink = &logged;
    const auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        sink->push_back(text.toStdString());
    });
    const auto records = store.loadAll();
    qInstallMessageHandler(previous);

    EXPECT_EQ(records, QList<TranscriptRecord>{good});
    EXPECT_EQ(namesIn(tmp.path()), before) << "bad files are left alone";
    for (const char* name : {"sparse-40g.json", "just-over-the-cap.json", "nul-bytes.json", "deep.json",
                             "bad-utf8.json"}) {
        EXPECT_TRUE(std::any_of(logged.begin(), logged.end(),
                                [&](const std::string& line) { return line.find(name) != std::string::npos; }))
            << name << " skipped without a word";
    }
}

TEST(RecordStore, TemporaryFilesOfKilledSavesAreRemovedAtStartUp)
{
    TempDir tmp;
    const RecordStore store(tmp.path());
    auto r = makeRecord("kept", utc(2024, 2, 2));
    ASSERT_FALSE(store.save(r));
    // Three saves killed before their rename.
    for (int i = 0; i < 3; ++i) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            writeFileAtomically(store.fileFor(r.id), encodeRecord(r), [] { _exit(0); });
            _exit(1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
    }
    writeText(tmp / ("." + uuidText(r.id) + ".json.tmp-0a1b2c3d"), "{"); // an earlier version's name
    writeText(tmp / ".notes.tmp", "the user's own");                     // not ours: stays
    writeText(tmp / "draft.tmp-0a1b2c3d", "not hidden: not ours");
    ASSERT_EQ(namesIn(tmp.path()).size(), 7u);

    EXPECT_EQ(store.removeStaleTemporaryFiles(), 4);
    EXPECT_EQ(namesIn(tmp.path()),
              (std::vector<std::string>{".notes.tmp", uuidText(r.id) + ".json", "draft.tmp-0a1b2c3d"}));
    EXPECT_EQ(titles(store.loadAll()), QStringList{"kept"});
}

TEST(RecordStore, AWriteInterruptedBeforeTheRenameKeepsTheEarlierFile)
{
    TempDir tmp;
    const RecordStore store(tmp.path());
    auto r = makeRecord("saved", utc(2024, 2, 2), RecordOrigin::live, {seg("00:00", "kept")});
    ASSERT_FALSE(store.save(r));
    const std::string before = readText(store.fileFor(r.id));

    // The process dies after the new bytes are on disk but before the rename.
    auto changed = r;
    changed.title = "lost";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        writeFileAtomically(store.fileFor(r.id), encodeRecord(changed), [] { _exit(0); });
        _exit(1); // not reached
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    EXPECT_EQ(readText(store.fileFor(r.id)), before);
    EXPECT_EQ(store.loadAll(), QList<TranscriptRecord>{r});
    EXPECT_EQ(namesIn(tmp.path()).size(), 2u); // the orphaned temporary file, ignored
}

TEST(RecordStore, AFailedWriteIsReportedAndLeavesNoTrace)
{
    TempDir tmp;
    // The records folder cannot be created: a file stands in its place.
    writeText(tmp / "Records", "");
    EXPECT_TRUE(RecordStore(tmp / "Records").save(makeRecord("x", utc(2024, 1, 1))));

    // The record's file name is taken by a folder: the rename fails.
    const RecordStore store(tmp / "ok");
    auto r = makeRecord("y", utc(2024, 1, 1));
    fs::create_directories(store.fileFor(r.id));
    EXPECT_TRUE(store.save(r));
    EXPECT_EQ(namesIn(store.folder()), std::vector<std::string>{uuidText(r.id) + ".json"});
}

TEST(RecordStore, LargeFoldersLoadCompletelyAndInOrder)
{
    // Enough files for the load to be split across threads.
    TempDir tmp;
    const RecordStore store(tmp.path());
    constexpr int count = 1500;
    for (int i = 0; i < count; ++i) {
        const auto r = makeRecord(QString::number(i), utc(2020, 1, 1).addSecs(i * 60), RecordOrigin::live,
            {seg("00:00", "text"), seg("00:05", "more")});
        writeText(tmp / (uuidText(r.id) + ".json"), encodeRecord(r));
        if (i % 100 == 0)
            writeText(tmp / ("broken-" + std::to_string(i) + ".json"), "{\"id\":");
    }
    const auto records = store.loadAll(4);
    ASSERT_EQ(records.size(), count);
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(records[i].title, QString::number(count - 1 - i));
    EXPECT_EQ(records.front().segments[1].time, "00:05");
    EXPECT_EQ(store.loadAll(1), records);
}

TEST(RecordStore, ARecordsFolderReplacedByALinkDuringASaveStormGetsNothingWrittenWhereTheLinkLeads)
{
    TempDir tmp;
    const fs::path records = tmp / "Lodra" / "Records";
    const fs::path moved = tmp / "Lodra" / "Records.moved";
    const fs::path outside = tmp / "elsewhere";
    fs::create_directories(outside);
    const RecordStore store(records);
    ASSERT_FALSE(store.save(makeRecord("first", utc(2024, 1, 1))));

    std::atomic<int> attempts{0};
    std::atomic<int> refused{0};
    std::atomic<int> otherFailures{0};
    std::atomic<bool> stop{false};
    std::thread storm([&] {
        for (int i = 0; !stop; ++i) {
            if (const auto error = store.save(makeRecord(QString::number(i), utc(2024, 1, 2).addSecs(i),
                                                         RecordOrigin::live, {seg("00:00", "words")}))) {
                ++refused;
                // Told as a folder that is not used, never as a disk fault.
                if (!isUnusedFolder(error))
                    ++otherFailures;
            }
            ++attempts;
        }
    });
    while (attempts < 50)
        std::this_thread::yield();
    // The folder is moved away and a link to another folder put in its place
    // while the saves go on, in one step (a save in a gap between the two
    // would make the folder again).
    fs::create_directory_symlink(outside, moved);
    ASSERT_EQ(::renameat2(AT_FDCWD, moved.c_str(), AT_FDCWD, records.c_str(), RENAME_EXCHANGE), 0) << std::strerror(errno);
    const int atSwap = attempts;
    while (attempts < atSwap + 150)
        std::this_thread::yield();
    stop = true;
    storm.join();

    EXPECT_EQ(namesIn(outside), std::vector<std::string>{});
    EXPECT_GE(refused, 149); // at most the save under way at the swap went on, into the moved folder
    EXPECT_EQ(otherFailures, 0);
    const auto unused = store.unusedFolder();
    ASSERT_TRUE(unused);
    EXPECT_EQ(unused->role, RefusedFolder::Role::records);
    EXPECT_TRUE(unused->isLink());
    EXPECT_EQ(unused->linkTarget, outside);
    EXPECT_TRUE(store.loadAll().isEmpty()) << "the link is not read either";
    const auto kept = RecordStore(moved).loadAll();
    EXPECT_GE(kept.size(), 51);
    EXPECT_EQ(static_cast<int>(namesIn(moved).size()), kept.size()) << "no temporary file left behind";
}

TEST(RecordStore, FoldersAnotherUserCouldHavePlantedFilesInAreNeitherReadNorWritten)
{
    LODRA_REQUIRE(::geteuid() == 0, "root, to give a folder to another user");
    const uid_t nobody = 65534;
    struct Case {
        const char* name;
        const char* folder; // inside the temporary folder
        std::function<void(const fs::path&)> spoil;
        bool used;
    };
    const auto toNobody = [nobody](const fs::path& p) { ASSERT_EQ(::chown(p.c_str(), nobody, nobody), 0); };
    const auto openTo = [](mode_t mode) {
        return [mode](const fs::path& p) { ASSERT_EQ(::chmod(p.c_str(), mode), 0); };
    };
    for (const Case& c : {Case{"records folder of another user", "Lodra/Records", toNobody, false},
                          Case{"records folder every user may write in", "Lodra/Records", openTo(0777), false},
                          Case{"records folder that is sticky but open to all", "Lodra/Records", openTo(01777), false},
                          Case{"data folder of another user", "Lodra", toNobody, false},
                          Case{"data folder every user may write in", "Lodra", openTo(0777), false},
                          Case{"records folder its group may write in", "Lodra/Records", openTo(0770), true},
                          Case{"data folder its group may write in", "Lodra", openTo(0770), true}}) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        const RecordStore store(tmp / "Lodra/Records", tmp / "Lodra");
        const auto planted = makeRecord("planted", utc(2024, 1, 1));
        ASSERT_FALSE(store.save(planted));
        c.spoil(tmp / c.folder);
        const std::vector<std::string> before = namesIn(tmp / "Lodra/Records");

        const auto mine = makeRecord("mine", utc(2024, 1, 2));
        if (c.used) {
            EXPECT_EQ(titles(store.loadAll()), QStringList{"planted"});
            EXPECT_FALSE(store.save(mine));
            EXPECT_FALSE(store.unusedFolder());
            continue;
        }
        EXPECT_TRUE(store.loadAll().isEmpty());
        EXPECT_TRUE(store.loadAllStored().empty());
        EXPECT_EQ(store.save(mine), std::errc::permission_denied);
        EXPECT_TRUE(isUnusedFolder(store.save(mine)));
        EXPECT_EQ(store.saveNew(mine), std::errc::permission_denied);
        EXPECT_TRUE(isUnusedFolder(store.saveNew(mine)));
        EXPECT_EQ(store.remove(planted.id), std::errc::permission_denied);
        // Which folder, and why: what the words about it go by.
        const auto unused = store.unusedFolder();
        ASSERT_TRUE(unused);
        EXPECT_EQ(unused->path, tmp / c.folder);
        EXPECT_EQ(unused->role, std::string(c.folder) == "Lodra" ? RefusedFolder::Role::data : RefusedFolder::Role::records);
        EXPECT_NE(unused->why.why, nerova::ForeignFolder::Why::notFolder);
        EXPECT_EQ(store.removeStaleTemporaryFiles(), 0);
        EXPECT_EQ(namesIn(tmp / "Lodra/Records"), before);
    }
}

TEST(RecordStore, AFirstSaveUnderAnyUmaskLeavesFoldersAndFileToTheirOwner)
{
    for (const mode_t mask : {mode_t(022), mode_t(0), mode_t(077)}) {
        SCOPED_TRACE(mask);
        TempDir tmp;
        const RecordStore store(tmp / "data/Lodra/Records", tmp / "data/Lodra");
        const auto r = makeRecord("first", utc(2024, 5, 1, 8));
        const mode_t before = ::umask(mask);
        const auto error = store.save(r);
        ::umask(before);
        ASSERT_FALSE(error);
        for (const char* folder : {"data", "data/Lodra", "data/Lodra/Records"})
            EXPECT_EQ(fs::status(tmp / folder).permissions(), fs::perms::owner_all) << folder;
        EXPECT_EQ(fs::status(store.fileFor(r.id)).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    }
}
