// The packed in-memory records, the record list model and its filtered views.
#include "Lodra/core/background.h"
#include "Lodra/records/record_json.h"
#include "Lodra/records/record_library.h"
#include "Lodra/records/transcript_export.h"
#include "records/record_test_support.h"
#include "support/qt_wait.h"
#include "support/test_env.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <fstream>

using namespace lodra;
using namespace lodra::test;
namespace fs = std::filesystem;

namespace {

QStringList titles(const QAbstractItemModel& model)
{
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row)
        out << model.index(row, 0).data(RecordListModel::TitleRole).toString();
    return out;
}

// Every signal by which a view could learn that a model changed.
struct ChangeSpy {
    explicit ChangeSpy(QAbstractItemModel* m)
        : inserted(m, &QAbstractItemModel::rowsInserted)
        , removed(m, &QAbstractItemModel::rowsRemoved)
        , changed(m, &QAbstractItemModel::dataChanged)
        , reset(m, &QAbstractItemModel::modelReset)
        , layout(m, &QAbstractItemModel::layoutChanged)
    {
    }
    [[nodiscard]] int total() const
    {
        return int(inserted.count() + removed.count() + changed.count() + reset.count() + layout.count());
    }
    QSignalSpy inserted, removed, changed, reset, layout;
};

class RecordModelsTest : public ::testing::Test {
protected:
    RecordLibrary& makeLibrary(bool background = false)
    {
        library = std::make_unique<RecordLibrary>(dir / "Records", dir / "Audio", englishLabels());
        for (QAbstractItemModel* m : std::initializer_list<QAbstractItemModel*>{
                 library->all(), library->recent(), library->history(), library->dictation()})
            testers.push_back(std::make_unique<QAbstractItemModelTester>(
                m, QAbstractItemModelTester::FailureReportingMode::Fatal));
        if (background)
            library->loadInBackground();
        else
            library->loadNow();
        return *library;
    }
    void save(const TranscriptRecord& r) { RecordStore(dir / "Records").save(r); }
    void TearDown() override
    {
        testers.clear();
        library.reset();
        waitForBackgroundWork(10000);
    }

    TempDir dir;
    std::unique_ptr<RecordLibrary> library;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
};

} // namespace

TEST(PackedSegmentsTest, KeepsEverySegmentAsItWasAndSearchesItsTexts)
{
    const QList<TranscriptRecord::Segment> segments{
        seg("00:00", "Hello world", 1),
        seg("00:07", QStringLiteral("我们今天讨论一下"), 2),
        seg("1:02:03", QStringLiteral("Crème brûlée at the ÉCOLE")), // Latin-1, hours
        seg("1:5", QStringLiteral("a time that is not canonical"), -3),
        seg("", QString()),
        seg(QStringLiteral("時間"), QStringLiteral("emoji 👩‍👩‍👧 and 𝄞"), std::int64_t(1) << 40),
        seg("00:09", QStringLiteral("odd") /* a one-byte text puts the next UTF-16 text at an odd offset */),
        seg("00:10", QStringLiteral("對齊測試")),
    };
    const PackedSegments packed(segments);
    EXPECT_EQ(packed.size(), segments.size());
    EXPECT_EQ(packed.expand(), segments);
    EXPECT_TRUE(PackedSegments().expand().isEmpty());

    const struct {
        const char16_t* query;
        bool found;
    } cases[] = {
        {u"WORLD", true},        // case folds
        {u"école", true},        // in a Latin-1 text
        {u"今天", true},         // in a UTF-16 text
        {u"齊測", true},         // UTF-16 text after an odd offset
        {u"𝄞", true},            // a surrogate pair
        {u"00:07", false},       // times are not searched
        {u"world我们", false},   // never across two segments
        {u"Zanzibar", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.query).toStdString());
        EXPECT_EQ(packed.anyTextMatches(RecordSearch(QString::fromUtf16(c.query))), c.found);
    }

    // Compact: one byte per character for Latin-1 texts, seconds for times.
    const QList<TranscriptRecord::Segment> ascii(1000, seg("12:34", QString(50, u'x')));
    EXPECT_LT(PackedSegments(ascii).bytes(), 1000 * 56);
}

namespace {

void writeText(const fs::path& p, const std::string& text)
{
    std::ofstream(p, std::ios::binary) << text;
}

// Records whose segments take every path of the packed form: each speaker
// form, canonical times going backwards and far ahead, times that are text,
// CJK, emoji, Latin-1, empty texts, a text of 100,000 characters; each text
// carries a marker ("#<n>#") that search must find wherever it sits.
QList<TranscriptRecord> awkwardRecords()
{
    const std::optional<std::int64_t> speakers[] = {std::nullopt, 0, 1, 14, 15, -1, std::int64_t(1) << 50};
    const QString times[] = {"00:05", "00:03", "1:00:00", "00:00", "7:5", "", QStringLiteral("時間"), "99999:00:00"};
    const QString texts[] = {"Plain words", QStringLiteral("我们今天讨论一下这个项目"), QStringLiteral("Crème brûlée"),
        QStringLiteral("emoji 👩‍👩‍👧 and 𝄞"), QStringLiteral("混合 mixed ÉCOLE"), QString(QChar(0x1F))};
    QList<TranscriptRecord::Segment> segments;
    for (int i = 0; i < 60; ++i) {
        QString text = texts[i % std::size(texts)] + QStringLiteral(" #%1#").arg(i);
        if (i == 7)
            text = QString(); // an empty text (no marker)
        if (i == 31)
            text = QString(100'000, QChar(0x4E00)) + QStringLiteral(" #31#");
        segments.push_back(seg(times[i % std::size(times)], text, speakers[i % std::size(speakers)]));
    }
    return {makeRecord(QStringLiteral("Awkward 記録"), utc(2024, 5, 3), RecordOrigin::live, segments),
            makeRecord("Empty", utc(2024, 5, 2), RecordOrigin::file, {}),
            makeRecord("One empty segment", utc(2024, 5, 1), std::nullopt, {seg("", "")})};
}

} // namespace

TEST(PackedSegmentsTest, EveryPathGivesBackTheRecordAndItsExportsAndSearchesEveryText)
{
    TempDir tmp;
    const RecordStore store(tmp.path());
    const QList<TranscriptRecord> originals = awkwardRecords();
    for (const auto& r : originals)
        ASSERT_FALSE(store.save(r));

    RecordTexts texts;
    texts.language = RecordTexts::Language::en;
    texts.spName = [](std::int64_t n) { return QStringLiteral("Speaker %1").arg(n); };
    const auto stored = store.loadAllStored();
    ASSERT_EQ(stored.size(), size_t(originals.size()));
    for (qsizetype k = 0; k < originals.size(); ++k) {
        const TranscriptRecord& original = originals[k];
        SCOPED_TRACE(original.title.toStdString());
        // Read from the file (loading) and packed from memory (a new record).
        for (const StoredRecord& packed : {*stored[size_t(k)], StoredRecord::from(original)}) {
            const TranscriptRecord back = packed.expand();
            EXPECT_EQ(back, original);
            EXPECT_EQ(packed.charCount, original.charCount());
            EXPECT_EQ(exportText(back, texts), exportText(original, texts));
            EXPECT_EQ(srtText(back, texts), srtText(original, texts));
            for (const auto& segment : original.segments) {
                const qsizetype marker = segment.text.lastIndexOf(u'#', -2);
                if (marker < 0)
                    continue;
                const QString query = segment.text.mid(marker);
                EXPECT_TRUE(packed.matchesText(RecordSearch(query))) << query.toStdString();
            }
            EXPECT_FALSE(packed.matchesText(RecordSearch("#60#")));
        }
    }
    EXPECT_EQ(store.loadAll(), originals);
}

// Loading reuses one packing buffer per thread: a file refused halfway
// through its segments leaves nothing behind for the next one; a file that
// names "segments" twice keeps the last list, as the full decoder does.
TEST(PackedSegmentsTest, RefusedAndOddFilesLeaveNothingBehindWhenLoading)
{
    TempDir tmp;
    const RecordStore store(tmp.path());
    const auto good = makeRecord("good", utc(2024, 1, 2), RecordOrigin::live, {seg("00:00", "only this")});
    const auto twice = makeRecord("twice", utc(2024, 1, 1), RecordOrigin::live, {});
    std::string twiceJson = encodeRecord(twice);
    twiceJson.insert(twiceJson.find("\"segments\""),
        R"("segments": [{"time": "00:01", "text": "first list"}, {"time": "00:02", "text": "more"}],)");
    for (int i = 0; i < 20; ++i) {
        std::string broken = encodeRecord(makeRecord("broken", utc(2024, 1, 3), RecordOrigin::live,
            {seg("00:00", "left behind?"), seg("00:01", "and this?")}));
        broken.insert(broken.rfind('}', broken.rfind(']')) + 1, R"(, {"time": "00:02"})"); // no "text"
        writeText(tmp / ("broken-" + std::to_string(i) + ".json"), broken);
    }
    writeText(tmp / (uuidText(good.id) + ".json"), encodeRecord(good));
    writeText(tmp / (uuidText(twice.id) + ".json"), twiceJson);

    const auto stored = store.loadAllStored();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0]->expand(), good);
    EXPECT_EQ(stored[1]->expand(), twice);
    EXPECT_EQ(stored[1]->charCount, 0);
    EXPECT_EQ(store.loadAll()[1], twice);
}

TEST_F(RecordModelsTest, RowsFollowInsertsReplacementsAndDeletions)
{
    const auto old = makeRecord("old", utc(2024, 5, 1), RecordOrigin::file, {seg("00:00", "alpha")});
    const auto dictation = makeRecord("note", utc(2024, 5, 2), RecordOrigin::dictation, {seg("00:00", "beta")});
    save(old);
    save(dictation);
    RecordLibrary& lib = makeLibrary();
    EXPECT_EQ(titles(*lib.all()), (QStringList{"note", "old"}));
    EXPECT_EQ(lib.transcriptCount(), 1);

    ChangeSpy all(lib.all());
    auto fresh = makeRecord("fresh", utc(2024, 5, 10, 9), RecordOrigin::live, {seg("00:00", "gamma")});
    saveNow(lib, fresh);
    EXPECT_EQ(all.inserted.count(), 1);
    EXPECT_EQ(all.reset.count(), 0);
    EXPECT_EQ(titles(*lib.recent()), (QStringList{"fresh", "old"}));
    EXPECT_EQ(lib.all()->index(0, 0).data(RecordListModel::TimeLabelRole).toString(), QStringLiteral("Today 09:00"));
    EXPECT_TRUE(fs::exists(RecordStore(dir / "Records").fileFor(fresh.id)));

    fresh.title = "fresh, renamed"; // the same record again: replaced in place
    saveNow(lib, fresh);
    EXPECT_EQ(titles(*lib.all()), (QStringList{"fresh, renamed", "note", "old"}));
    EXPECT_EQ(lib.recordById(fresh.id)->segments, fresh.segments);

    removeNow(lib, dictation);
    EXPECT_EQ(titles(*lib.all()), (QStringList{"fresh, renamed", "old"}));
    EXPECT_EQ(lib.dictation()->rowCount(), 0);
    EXPECT_FALSE(fs::exists(RecordStore(dir / "Records").fileFor(dictation.id)));
    EXPECT_EQ(all.reset.count(), 0);
}

TEST_F(RecordModelsTest, TheSidebarShowsTheTenNewestTranscripts)
{
    QList<TranscriptRecord> made;
    for (int i = 0; i < 16; ++i) {
        made.push_back(makeRecord(QStringLiteral("r%1").arg(i), utc(2024, 5, 1).addSecs(-i * 60),
                                  i % 3 == 1 ? RecordOrigin::dictation : RecordOrigin::live));
        save(made.back());
    }
    RecordLibrary& lib = makeLibrary();
    EXPECT_EQ(titles(*lib.recent()), (QStringList{"r0", "r2", "r3", "r5", "r6", "r8", "r9", "r11", "r12", "r14"}));

    removeNow(lib, made[3]); // one of the ten goes: the next older transcript follows
    EXPECT_EQ(titles(*lib.recent()), (QStringList{"r0", "r2", "r5", "r6", "r8", "r9", "r11", "r12", "r14", "r15"}));
    saveNow(lib, makeRecord("newest", utc(2024, 5, 2))); // pushes the oldest out
    saveNow(lib, makeRecord("newer dictation", utc(2024, 5, 3), RecordOrigin::dictation));
    EXPECT_EQ(titles(*lib.recent()), (QStringList{"newest", "r0", "r2", "r5", "r6", "r8", "r9", "r11", "r12", "r14"}));
}

// The history search runs on a worker here (every search is "large"): the
// rows follow each keystroke once it settles, a search that extends the last
// one only looks again at its matches, and the sidebar's model hears nothing.
TEST_F(RecordModelsTest, ASearchKeystrokeChangesTheHistoryButNotTheSidebar)
{
    save(makeRecord("Budget meeting", utc(2024, 5, 9), RecordOrigin::live, {seg("00:00", "numbers for the quarter")}));
    save(makeRecord("Interview", utc(2024, 5, 8), RecordOrigin::file, {seg("00:00", "the Budget was discussed")}));
    save(makeRecord("No origin", utc(2024, 5, 7), std::nullopt, {seg("00:00", "budgeting\nnext line")}));
    save(makeRecord("Dictated budget", utc(2024, 5, 6), RecordOrigin::dictation, {seg("00:00", "budget")}));
    RecordLibrary& lib = makeLibrary();
    lib.history()->setBackgroundSearchThreshold(0);
    ChangeSpy sidebar(lib.recent());

    auto search = [&](const QString& text) {
        QSignalSpy settled(lib.history(), &RecordFilterModel::searchSettled);
        lib.setHistorySearch(text);
        EXPECT_TRUE(waitUntil([&] { return settled.count() > 0; })) << text.toStdString();
        EXPECT_FALSE(lib.history()->searching());
        return titles(*lib.history());
    };
    EXPECT_EQ(search("  BUDGET\t"), (QStringList{"Budget meeting", "Interview", "No origin"}));
    EXPECT_EQ(search("budgeti"), (QStringList{"No origin"}));
    EXPECT_EQ(search("budget"), (QStringList{"Budget meeting", "Interview", "No origin"}));
    EXPECT_EQ(search("budgeting\n"), (QStringList{"No origin"})); // a line break is kept

    lib.setHistoryFilter(RecordOrigin::live); // no origin counts as live
    EXPECT_EQ(titles(*lib.history()), (QStringList{"No origin"}));
    lib.setHistoryFilter(std::nullopt);
    EXPECT_EQ(search(""), (QStringList{"Budget meeting", "Interview", "No origin"}));

    // Two keystrokes in a row: only the last one's rows appear.
    QSignalSpy settled(lib.history(), &RecordFilterModel::searchSettled);
    lib.setHistorySearch("quarter");
    lib.setHistorySearch("discussed");
    ASSERT_TRUE(waitUntil([&] { return settled.count() > 0; }));
    waitForBackgroundWork(10000);
    QCoreApplication::processEvents();
    EXPECT_EQ(titles(*lib.history()), (QStringList{"Interview"}));

    // A record made while a search is shown is checked against it.
    saveNow(lib, makeRecord("Later", utc(2024, 5, 10), RecordOrigin::live, {seg("00:00", "was it discussed?")}));
    EXPECT_EQ(titles(*lib.history()), (QStringList{"Later", "Interview"}));

    EXPECT_EQ(sidebar.total() - sidebar.inserted.count(), 0);
    EXPECT_EQ(sidebar.inserted.count(), 1); // only the new record
}

TEST_F(RecordModelsTest, TheDictationListFollowsItsSearchAndDateRange)
{
    save(makeRecord("d1", utc(2024, 5, 10, 8), RecordOrigin::dictation, {seg("00:00", "call the bank")}));
    save(makeRecord("d2", utc(2024, 5, 9, 23, 59, 59), RecordOrigin::dictation, {seg("00:00", "Bank holiday")}));
    save(makeRecord("bank title only", utc(2024, 5, 9, 7), RecordOrigin::dictation, {seg("00:00", "x")}));
    save(makeRecord("transcript", utc(2024, 5, 9), RecordOrigin::live, {seg("00:00", "bank")}));
    RecordLibrary& lib = makeLibrary();
    EXPECT_EQ(lib.dictationDays(), (QList<QDate>{QDate(2024, 5, 9), QDate(2024, 5, 10)}));
    EXPECT_EQ(lib.dictation()->index(0, 0).data(RecordListModel::DayLabelRole).toString(), QStringLiteral("Today"));

    lib.setDictationSearch("BANK"); // small: settles at once
    EXPECT_EQ(titles(*lib.dictation()), (QStringList{"d1", "d2"})); // titles are not searched
    lib.setDictationDateRange(DateRange{utc(2024, 5, 9), utc(2024, 5, 10)});
    EXPECT_EQ(titles(*lib.dictation()), (QStringList{"d2"}));
    lib.setDictationSearch({});
    EXPECT_EQ(titles(*lib.dictation()), (QStringList{"d2", "bank title only"}));
}

TEST_F(RecordModelsTest, RecordsMadeOrDeletedWhileLoadingStaySo)
{
    const auto kept = makeRecord("kept", utc(2024, 5, 1));
    const auto gone = makeRecord("gone", utc(2024, 5, 2));
    save(kept);
    save(gone);
    RecordLibrary& lib = makeLibrary(/*background*/ true);
    lib.save(makeRecord("made while loading", utc(2024, 5, 10)), RecordListing::evenIfUnwritten);
    lib.remove(gone);
    ASSERT_TRUE(waitUntil([&] { return lib.loaded() && lib.pendingWrites() == 0; }));
    EXPECT_EQ(titles(*lib.all()), (QStringList{"made while loading", "kept"}));
    EXPECT_EQ(titles(*lib.recent()), (QStringList{"made while loading", "kept"}));
}

// What the screens set and read by name: the origin filter, the dictation
// range of whole days, and the labels on the library's clock.
TEST_F(RecordModelsTest, TheScreensStateByNameAndTheLabels)
{
    RecordLibrary& lib = makeLibrary();
    const auto live = makeRecord("by mic", utc(2024, 5, 9), RecordOrigin::live);
    saveNow(lib, live);
    saveNow(lib, makeRecord("from file", utc(2024, 5, 8), RecordOrigin::file));
    QSignalSpy filter(&lib, &RecordLibrary::historyFilterChanged);
    lib.setHistoryFilterName("live");
    EXPECT_EQ(lib.historyFilterName(), "live");
    EXPECT_EQ(titles(*lib.history()), QStringList{"by mic"});
    lib.setHistoryFilterName("no such origin");
    EXPECT_EQ(lib.historyFilterName(), "");
    EXPECT_EQ(titles(*lib.history()), (QStringList{"from file", "by mic"}));
    EXPECT_EQ(filter.count(), 2);

    // Given later day first: the range still runs from the earlier day's
    // start to the last moment of the later day.
    lib.setDictationDateRange(utc(2024, 5, 9, 15), utc(2024, 5, 7, 8));
    const QVariantMap range = lib.dictationDateRangeValue().toMap();
    EXPECT_EQ(range.value("start").toDateTime(), utc(2024, 5, 7));
    EXPECT_EQ(range.value("end").toDateTime(), utc(2024, 5, 9, 23, 59, 59, 999));
    lib.clearDictationDateRange();
    EXPECT_FALSE(lib.dictationDateRangeValue().isValid());

    EXPECT_EQ(lib.now(), utc(2024, 5, 10, 12));
    EXPECT_EQ(lib.dayLabel(utc(2024, 5, 10, 8)), "Today");
    EXPECT_EQ(lib.dayLabel(utc(2024, 5, 9, 8)), "Yesterday");
    EXPECT_TRUE(lib.timeLabel(utc(2024, 5, 10, 8)).startsWith("Today"));
}
