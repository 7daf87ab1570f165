#include "Lodra/core/atomic_file.h"
#include "Lodra/records/record_json.h"
#include "Lodra/records/record_store.h"
#include "record_test_support.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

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
    EXPECT_FALSE(store.save(r));
    const fs::path file = tmp / "Lodra/Records" / (uuidText(r.id) + ".json");
    EXPECT_EQ(readText(file), encodeRecord(r));
    EXPECT_EQ(store.loadAll(), QList<TranscriptRecord>{r});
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

    // A copy under another name loads too, and survives deleting the id.
    fs::copy_file(store.fileFor(r.id), tmp / "copy.json");
    EXPECT_EQ(store.loadAll().size(), 2);
    EXPECT_FALSE(store.remove(r.id));
    EXPECT_EQ(namesIn(tmp.path()), std::vector<std::string>{"copy.json"});
    EXPECT_EQ(titles(store.loadAll()), QStringList{"final"});

    EXPECT_FALSE(store.remove(QUuid::createUuid())); // no file: nothing happens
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
