#include "Lodra/records/record_queries.h"

#include "Lodra/core/recognized_text.h"

#include <QLocale>

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lodra {
namespace {

QLocale localeFor(const RecordTexts& texts)
{
    return texts.english() ? QLocale(QLocale::English, QLocale::UnitedStates)
                           : QLocale(QLocale::Chinese, QLocale::China);
}

bool isTrimmable(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimSpacesAndTabs(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmable(text[begin]))
        ++begin;
    while (end > begin && isTrimmable(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

bool isDictation(const TranscriptRecord& r)
{
    return r.origin == RecordOrigin::dictation;
}

} // namespace

CalendarContext CalendarContext::current()
{
    return {QTimeZone::systemTimeZone(), QDateTime::currentDateTimeUtc()};
}

QString timeLabel(const QDateTime& date, const RecordTexts& texts, const CalendarContext& calendar)
{
    const QLocale locale = localeFor(texts);
    const QDateTime local = date.toTimeZone(calendar.zone);
    const QDate day = local.date();
    const QDate today = calendar.dayOf(calendar.now);
    const QString hm = locale.toString(local, QStringLiteral("HH:mm"));
    if (day == today)
        return texts.today + u' ' + hm;
    if (day == today.addDays(-1))
        return texts.yesterday + u' ' + hm;
    return locale.toString(local, texts.english() ? QStringLiteral("MMM d, HH:mm") : QStringLiteral("M月d日 HH:mm"));
}

QString dayLabel(const QDateTime& date, const RecordTexts& texts, const CalendarContext& calendar)
{
    const QDateTime local = date.toTimeZone(calendar.zone);
    const QDate day = local.date();
    const QDate today = calendar.dayOf(calendar.now);
    if (day == today)
        return texts.today;
    if (day == today.addDays(-1))
        return texts.yesterday;
    return localeFor(texts).toString(local, texts.english() ? QStringLiteral("MMM d") : QStringLiteral("M月d日"));
}

QList<TranscriptRecord> transcriptRecords(const QList<TranscriptRecord>& records)
{
    QList<TranscriptRecord> out;
    std::copy_if(records.begin(), records.end(), std::back_inserter(out),
        [](const TranscriptRecord& r) { return !isDictation(r); });
    return out;
}

QList<TranscriptRecord> dictationRecords(const QList<TranscriptRecord>& records)
{
    QList<TranscriptRecord> out;
    std::copy_if(records.begin(), records.end(), std::back_inserter(out), isDictation);
    return out;
}

RecordSearch::UnitSet::UnitSet(const std::vector<char16_t>& units)
{
    for (size_t k = 0; k < 4; ++k) {
        for (auto& lane : lanes[k])
            lane = units[k < units.size() ? k : 0];
    }
}

std::vector<char16_t> RecordSearch::unitsFoldingLike(char16_t unit)
{
    // The simple case folding of every BMP unit, worked out once.
    static const std::vector<char16_t> folded = [] {
        std::vector<char16_t> table(0x10000);
        for (char32_t u = 0; u <= 0xFFFF; ++u) {
            const char32_t f = QChar::isSurrogate(u) ? u : QChar::toCaseFolded(u);
            table[u] = static_cast<char16_t>(f <= 0xFFFF ? f : u);
        }
        return table;
    }();
    std::vector<char16_t> units;
    if (QChar::isSurrogate(unit))
        return units;
    const char16_t target = folded[unit];
    for (char32_t u = 0; u <= 0xFFFF; ++u) {
        if (folded[u] == target && !QChar::isSurrogate(u)) {
            units.push_back(static_cast<char16_t>(u));
            if (units.size() > 4)
                return {};
        }
    }
    return units;
}

RecordSearch::RecordSearch(const QString& text)
    : query_(trimSpacesAndTabs(text))
{
    if (query_.isEmpty())
        return;
    if (const auto units = unitsFoldingLike(query_[0].unicode()); !units.empty())
        first_.emplace(units);
    if (query_.size() > 1) {
        if (const auto units = unitsFoldingLike(query_[1].unicode()); !units.empty())
            second_.emplace(units);
    }
    if (!first_)
        matcher_ = QStringMatcher(query_, Qt::CaseInsensitive);
}

namespace {

#if defined(__SSE2__)
__m128i lanes(const RecordSearch::UnitSet& set, int k)
{
    return _mm_load_si128(reinterpret_cast<const __m128i*>(set.lanes[k]));
}

__m128i hitsOf(const RecordSearch::UnitSet& set, __m128i v)
{
    return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, lanes(set, 0)), _mm_cmpeq_epi16(v, lanes(set, 1))),
        _mm_or_si128(_mm_cmpeq_epi16(v, lanes(set, 2)), _mm_cmpeq_epi16(v, lanes(set, 3))));
}
#endif

// The first start in [from, end) whose unit is in `first` and, when
// `second` is given, whose next unit is in `second`; -1 when none. Eight
// starts at a time where SSE2 is available. With `second`, p[end] must be
// readable (the query is at least two units long).
qsizetype findStart(const char16_t* p, qsizetype from, qsizetype end, const RecordSearch::UnitSet& first,
    const RecordSearch::UnitSet* second)
{
    qsizetype i = from;
#if defined(__SSE2__)
    auto hitsAt = [&](qsizetype at) {
        __m128i hit = hitsOf(first, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at)));
        if (second)
            hit = _mm_and_si128(hit, hitsOf(*second, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at + 1))));
        return static_cast<unsigned>(_mm_movemask_epi8(hit));
    };
    for (; i + 8 <= end; i += 8) {
        if (const unsigned mask = hitsAt(i))
            return i + __builtin_ctz(mask) / 2;
    }
    if (i < end && end >= 8) {
        // The last few starts: one block ending at `end`, overlapping starts
        // already looked at, which are masked off.
        const qsizetype at = end - 8;
        const unsigned mask = hitsAt(at) & (~0u << (2 * (i - at)));
        return mask ? at + __builtin_ctz(mask) / 2 : -1;
    }
#endif
    for (; i < end; ++i) {
        if (first.contains(p[i]) && (!second || second->contains(p[i + 1])))
            return i;
    }
    return -1;
}

} // namespace

bool RecordSearch::matches(QStringView text) const
{
    if (query_.isEmpty())
        return true;
    if (!first_)
        return matcher_.indexIn(text) >= 0;
    const qsizetype m = query_.size();
    const qsizetype starts = text.size() - m + 1;
    if (starts <= 0)
        return false;
    const auto* p = reinterpret_cast<const char16_t*>(text.utf16());
    const UnitSet& first = *first_;
    const UnitSet* secondPtr = second_ ? &*second_ : nullptr;
    const QStringView rest = QStringView(query_).sliced(1);
    for (qsizetype i = findStart(p, 0, starts, first, secondPtr); i >= 0;
         i = findStart(p, i + 1, starts, first, secondPtr)) {
        if (m == 1 || text.sliced(i + 1, m - 1).compare(rest, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool RecordSearch::matchesAnySegment(const TranscriptRecord& record) const
{
    // Every text is its own allocation: fetching the texts a few segments
    // ahead keeps a full scan from waiting on memory at each one.
    constexpr qsizetype ahead = 16;
    const auto& segments = record.segments;
    const qsizetype n = segments.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (i + ahead < n) {
            const QChar* next = segments[i + ahead].text.constData();
            __builtin_prefetch(next);
            __builtin_prefetch(next + 32);
        }
        if (matches(segments[i].text))
            return true;
    }
    return false;
}

QList<TranscriptRecord> filteredRecords(const QList<TranscriptRecord>& records, const QString& searchText,
    std::optional<RecordOrigin> filter)
{
    const RecordSearch search(searchText);
    QList<TranscriptRecord> out;
    for (const auto& r : records) {
        if (isDictation(r))
            continue;
        if (filter && r.origin.value_or(RecordOrigin::live) != *filter)
            continue;
        if (search.isEmpty() || search.matches(r.title) || search.matchesAnySegment(r))
            out.push_back(r);
    }
    return out;
}

DateRange dictationDateRange(const QDateTime& a, const QDateTime& b, const CalendarContext& calendar)
{
    const auto [first, last] = std::minmax(a, b);
    return {calendar.startOf(calendar.dayOf(first)), calendar.startOf(calendar.dayOf(last).addDays(1))};
}

QList<TranscriptRecord> filteredDictationRecords(const QList<TranscriptRecord>& records,
    const QString& searchText, const std::optional<DateRange>& range)
{
    const RecordSearch search(searchText);
    QList<TranscriptRecord> out;
    for (const auto& r : records) {
        if (!isDictation(r))
            continue;
        if (range && !range->contains(r.date))
            continue;
        if (search.isEmpty() || search.matchesAnySegment(r))
            out.push_back(r);
    }
    return out;
}

QList<QDate> dictationDays(const QList<TranscriptRecord>& records, const CalendarContext& calendar)
{
    QList<QDate> days;
    for (const auto& r : records) {
        if (isDictation(r))
            days.push_back(calendar.dayOf(r.date));
    }
    std::sort(days.begin(), days.end());
    days.erase(std::unique(days.begin(), days.end()), days.end());
    return days;
}

QList<DayGroup> groupByDay(const QList<TranscriptRecord>& records, const RecordTexts& texts,
    const CalendarContext& calendar)
{
    QList<DayGroup> groups;
    for (const auto& r : records) {
        if (!groups.isEmpty()
            && calendar.dayOf(groups.back().records.front().date) == calendar.dayOf(r.date)) {
            groups.back().records.push_back(r);
        } else {
            groups.push_back({dayLabel(r.date, texts, calendar), {r}});
        }
    }
    return groups;
}

QString recordSummaryLine(const TranscriptRecord& record, const RecordTexts& texts,
    const CalendarContext& calendar)
{
    const QString sep = QStringLiteral(" · ");
    return timeLabel(record.date, texts, calendar) + sep + texts.durationLabel(record.duration) + sep
        + record.modelName + sep + texts.charsCount(record.charCount());
}

QString joinedSegmentText(const TranscriptRecord& record)
{
    QStringList texts;
    texts.reserve(record.segments.size());
    for (const auto& segment : record.segments)
        texts.append(segment.text);
    return joinRecognizedTexts(texts);
}

} // namespace lodra
