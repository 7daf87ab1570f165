#include "Lodra/records/record_queries.h"
#include "record_test_support.h"

#include <gtest/gtest.h>

#include <random>

using namespace lodra;
using namespace lodra::test;

namespace {

RecordTexts texts(RecordTexts::Language language)
{
    RecordTexts t;
    t.language = language;
    const bool en = language == RecordTexts::Language::en;
    t.today = en ? "Today" : QStringLiteral("今天");
    t.yesterday = en ? "Yesterday" : QStringLiteral("昨天");
    t.durationLabel = [](std::int64_t s) { return QStringLiteral("%1s").arg(s); };
    t.charsCount = [](std::int64_t n) { return QStringLiteral("%1 chars").arg(n); };
    t.spName = [](std::int64_t n) { return QStringLiteral("S%1").arg(n); };
    return t;
}

const RecordTexts en = texts(RecordTexts::Language::en);
const RecordTexts zh = texts(RecordTexts::Language::zh);

// Shanghai has no daylight saving time; "now" is Friday 2024-03-15 10:00 there.
const QTimeZone shanghai("Asia/Shanghai");
QDateTime sh(int y, int mo, int d, int h, int mi = 0, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), shanghai);
}
const CalendarContext calendar{shanghai, sh(2024, 3, 15, 10)};

QStringList titles(const QList<TranscriptRecord>& records)
{
    QStringList out;
    for (const auto& r : records)
        out << r.title;
    return out;
}

} // namespace

TEST(RecordQueries, TimeAndDayLabelsInBothLanguages)
{
    ASSERT_TRUE(shanghai.isValid());
    struct Case {
        QDateTime date;
        const char *timeEn, *timeZh, *dayEn, *dayZh;
    };
    const Case cases[] = {
        {sh(2024, 3, 15, 14, 5), "Today 14:05", "今天 14:05", "Today", "今天"},
        {sh(2024, 3, 15, 0, 0), "Today 00:00", "今天 00:00", "Today", "今天"},
        // 01:30 in Shanghai is still the 14th in UTC: the label follows the zone.
        {utc(2024, 3, 14, 17, 30), "Today 01:30", "今天 01:30", "Today", "今天"},
        {sh(2024, 3, 14, 23, 59, 59), "Yesterday 23:59", "昨天 23:59", "Yesterday", "昨天"},
        {sh(2024, 3, 10, 9, 7), "Mar 10, 09:07", "3月10日 09:07", "Mar 10", "3月10日"},
        {sh(2021, 12, 1, 18, 30), "Dec 1, 18:30", "12月1日 18:30", "Dec 1", "12月1日"},
        {sh(2024, 3, 16, 8, 0), "Mar 16, 08:00", "3月16日 08:00", "Mar 16", "3月16日"}, // future
    };
    for (const auto& c : cases) {
        const auto label = c.date.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(timeLabel(c.date, en, calendar), QString::fromUtf8(c.timeEn)) << label;
        EXPECT_EQ(timeLabel(c.date, zh, calendar), QString::fromUtf8(c.timeZh)) << label;
        EXPECT_EQ(dayLabel(c.date, en, calendar), QString::fromUtf8(c.dayEn)) << label;
        EXPECT_EQ(dayLabel(c.date, zh, calendar), QString::fromUtf8(c.dayZh)) << label;
    }
}

TEST(RecordQueries, HistorySearchAndOriginFilter)
{
    const QList<TranscriptRecord> records = {
        makeRecord("Team Meeting", sh(2024, 3, 15, 9), RecordOrigin::live, {seg("00:00", "budget review")}),
        makeRecord("interview.mp3", sh(2024, 3, 14, 9), RecordOrigin::file,
            {seg("00:00", "first line\nsecond line"), seg("00:09", QStringLiteral("Café crème"))}),
        makeRecord("old session", sh(2024, 3, 13, 9), std::nullopt, {seg("00:00", QStringLiteral("你好世界"))}),
        makeRecord("dictation meeting", sh(2024, 3, 12, 9), RecordOrigin::dictation, {seg("00:00", "meeting")}),
    };
    struct Case {
        QString search;
        std::optional<RecordOrigin> filter;
        QStringList expected;
    };
    const Case cases[] = {
        {"", std::nullopt, {"Team Meeting", "interview.mp3", "old session"}},
        {" \t\u3000 ", std::nullopt, {"Team Meeting", "interview.mp3", "old session"}},
        {"MEETING", std::nullopt, {"Team Meeting"}}, // title; the dictation is never listed
        {"BUDGET", std::nullopt, {"Team Meeting"}}, // segment text
        {QStringLiteral("CAFÉ CRÈME"), std::nullopt, {"interview.mp3"}},
        {"cafe", std::nullopt, {}}, // accents count
        {QStringLiteral(" 世界 "), std::nullopt, {"old session"}},
        {"line\n", std::nullopt, {"interview.mp3"}}, // a trailing line break is kept
        {"crème\n", std::nullopt, {}},
        {"line second", std::nullopt, {}},
        {"", RecordOrigin::live, {"Team Meeting", "old session"}}, // no origin counts as live
        {"", RecordOrigin::file, {"interview.mp3"}},
        {"", RecordOrigin::dictation, {}},
        {"session", RecordOrigin::file, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(titles(filteredRecords(records, c.search, c.filter)), c.expected) << c.search.toStdString();

    EXPECT_EQ(titles(transcriptRecords(records)), (QStringList{"Team Meeting", "interview.mp3", "old session"}));
    EXPECT_EQ(titles(dictationRecords(records)), QStringList{"dictation meeting"});
}

TEST(RecordQueries, DateRangeCoversWholeDays)
{
    // Friday then Wednesday of the same week.
    const DateRange range = dictationDateRange(sh(2024, 3, 15, 13), sh(2024, 3, 13, 8), calendar);
    EXPECT_EQ(range, dictationDateRange(sh(2024, 3, 13, 8), sh(2024, 3, 15, 13), calendar));
    EXPECT_EQ(range.start, sh(2024, 3, 13, 0));
    struct Case {
        QDateTime t;
        bool inside;
    };
    const Case cases[] = {
        {sh(2024, 3, 12, 23, 59, 59, 999), false},
        {sh(2024, 3, 13, 0), true},
        {sh(2024, 3, 15, 23, 59, 59), true},
        {sh(2024, 3, 15, 23, 59, 59, 500), true}, // the last second belongs to Friday
        {sh(2024, 3, 16, 0), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(range.contains(c.t), c.inside) << c.t.toString(Qt::ISODateWithMs).toStdString();

    // One day picked twice is that whole day; across a daylight-saving change
    // the day is 23 hours long and still whole.
    const QTimeZone ny("America/New_York");
    const CalendarContext nyCalendar{ny, QDateTime(QDate(2024, 3, 12), QTime(12, 0), ny)};
    const DateRange dst = dictationDateRange(QDateTime(QDate(2024, 3, 10), QTime(15, 0), ny),
        QDateTime(QDate(2024, 3, 10), QTime(1, 0), ny), nyCalendar);
    EXPECT_EQ(dst.start.secsTo(dst.end), 23 * 3600);
    EXPECT_TRUE(dst.contains(QDateTime(QDate(2024, 3, 10), QTime(23, 59, 59), ny)));
}

TEST(RecordQueries, DictationListGroupsAndDays)
{
    auto dictation = [](const char* title, const QDateTime& at, const char* text) {
        return makeRecord(title, at, RecordOrigin::dictation, {seg("00:00", text)});
    };
    const QList<TranscriptRecord> records = {
        dictation("t3", sh(2024, 3, 15, 9, 30), "send the report"),
        makeRecord("live today", sh(2024, 3, 15, 9), RecordOrigin::live, {seg("00:00", "report")}),
        dictation("t2", sh(2024, 3, 15, 8), "call Anna"),
        dictation("t1", sh(2024, 3, 15, 0, 0, 1), "REPORT draft"),
        dictation("y2", sh(2024, 3, 14, 22), "groceries"),
        dictation("y1", sh(2024, 3, 14, 7), "report numbers"),
        dictation("old", sh(2024, 3, 10, 12), "report old"),
    };

    EXPECT_EQ(titles(filteredDictationRecords(records, "", std::nullopt)),
        (QStringList{"t3", "t2", "t1", "y2", "y1", "old"}));
    EXPECT_EQ(titles(filteredDictationRecords(records, " Report ", std::nullopt)),
        (QStringList{"t3", "t1", "y1", "old"}));
    EXPECT_TRUE(filteredDictationRecords(records, "t3", std::nullopt).isEmpty()); // titles are not searched
    const DateRange yesterday = dictationDateRange(sh(2024, 3, 14, 12), sh(2024, 3, 14, 12), calendar);
    EXPECT_EQ(titles(filteredDictationRecords(records, "report", yesterday)), QStringList{"y1"});

    for (const auto* t : {&en, &zh}) {
        const auto groups = groupByDay(filteredDictationRecords(records, "", std::nullopt), *t, calendar);
        ASSERT_EQ(groups.size(), 3);
        EXPECT_EQ(groups[0].label, t->today);
        EXPECT_EQ(titles(groups[0].records), (QStringList{"t3", "t2", "t1"}));
        EXPECT_EQ(groups[1].label, t->yesterday);
        EXPECT_EQ(titles(groups[1].records), (QStringList{"y2", "y1"}));
        EXPECT_EQ(groups[2].label, t == &en ? QString("Mar 10") : QStringLiteral("3月10日"));
    }

    // Out of date order: only the last group is compared.
    const QList<TranscriptRecord> shuffled = {records[0], records[4], records[2]};
    const auto groups = groupByDay(shuffled, en, calendar);
    ASSERT_EQ(groups.size(), 3);
    EXPECT_EQ(groups[2].label, "Today");

    EXPECT_EQ(dictationDays(records, calendar),
        (QList<QDate>{QDate(2024, 3, 10), QDate(2024, 3, 14), QDate(2024, 3, 15)}));
}

TEST(RecordQueries, SummaryLineAndCopiedText)
{
    auto r = makeRecord("x", sh(2024, 3, 15, 14, 5), RecordOrigin::live,
        {seg("00:00", "Hello"), seg("00:03", "world"), seg("00:05", QStringLiteral("e\u0301"))});
    r.duration = 95;
    r.modelName = "Paraformer";
    EXPECT_EQ(recordSummaryLine(r, en, calendar), QStringLiteral("Today 14:05 · 95s · Paraformer · 11 chars"));
    EXPECT_EQ(recordSummaryLine(r, zh, calendar), QStringLiteral("今天 14:05 · 95s · Paraformer · 11 chars"));
    r.segments.removeLast();
    // English keeps its spaces whatever the interface language.
    EXPECT_EQ(joinedSegmentText(r), "Hello world");
}

TEST(RecordQueries, SearchAgreesWithQtsCaseInsensitiveMatch)
{
    // Letters with several case forms (Kelvin sign, long s, final sigma,
    // dotted I), accents, Chinese, a surrogate pair, and line breaks.
    const QString alphabet = QStringLiteral("abkK\u212AsS\u017F\u00E9\u00C9\u03A3\u03C3\u03C2\u0130i\u00DF你好 \n😀");
    std::mt19937 rng(7);
    auto randomText = [&](int maxLength) {
        QString t;
        const int n = static_cast<int>(rng() % (maxLength + 1));
        for (int i = 0; i < n; ++i) {
            const QChar c = alphabet[rng() % alphabet.size()];
            if (c.isHighSurrogate() || c.isLowSurrogate())
                t += QStringLiteral("😀");
            else
                t += c;
        }
        return t;
    };
    int checked = 0;
    for (int round = 0; round < 4000; ++round) {
        const QString text = randomText(40);
        QString query = round % 2 == 0 && text.size() > 2
            ? text.mid(rng() % (text.size() - 1), 1 + rng() % 6) // a piece of the text
            : randomText(4);
        if (round % 3 == 0)
            query = query.toUpper();
        // A piece cut inside the surrogate pair is not a text anyone types.
        if (!query.isEmpty() && (query.front().isLowSurrogate() || query.back().isHighSurrogate()))
            continue;
        const RecordSearch search(query);
        if (search.isEmpty())
            continue;
        ASSERT_EQ(search.matches(text), text.contains(search.query(), Qt::CaseInsensitive))
            << "text " << text.toUtf8().toHex(' ').toStdString() << " query "
            << search.query().toUtf8().toHex(' ').toStdString();
        ++checked;
    }
    EXPECT_GT(checked, 3000);
}
