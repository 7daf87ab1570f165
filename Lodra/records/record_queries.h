#pragma once
// What the screens ask of the record list: time and day labels, the history
// search with its origin filter, the dictation search with its date range and
// its grouping by day, the summary line. Pure functions over a list of
// records; the calendar (time zone and "now") is passed in, so tests fix it.
#include "Lodra/records/record_texts.h"
#include "Lodra/records/transcript_record.h"

#include <QDate>
#include <QList>
#include <QStringMatcher>
#include <QTimeZone>

#include <optional>
#include <vector>

namespace lodra {

// The user's time zone and the current time.
struct CalendarContext {
    QTimeZone zone = QTimeZone::systemTimeZone();
    QDateTime now = QDateTime::currentDateTimeUtc();

    static CalendarContext current();
    [[nodiscard]] QDate dayOf(const QDateTime& t) const { return t.toTimeZone(zone).date(); }
    [[nodiscard]] QDateTime startOf(QDate day) const { return day.startOfDay(zone); }
};

// "<today> HH:mm", "<yesterday> HH:mm", else "MMM d, HH:mm" (English) or
// "M月d日 HH:mm" (Chinese), in the locale of the interface language.
QString timeLabel(const QDateTime& date, const RecordTexts& texts, const CalendarContext& calendar);
// "<today>", "<yesterday>", else "MMM d" or "M月d日".
QString dayLabel(const QDateTime& date, const RecordTexts& texts, const CalendarContext& calendar);

// Records whose origin is not dictation (no origin included), and those
// whose origin is dictation; both keep list order.
QList<TranscriptRecord> transcriptRecords(const QList<TranscriptRecord>& records);
QList<TranscriptRecord> dictationRecords(const QList<TranscriptRecord>& records);

// A search text, trimmed of spaces and tabs (Unicode space separators and
// U+0009; line breaks stay), matched as a substring without regard to case:
// Unicode simple case folding, the same answer as QString::contains with
// Qt::CaseInsensitive (accents and other marks still count). Built once per
// query; matching is const and needs no locking.
class RecordSearch {
public:
    explicit RecordSearch(const QString& text);
    [[nodiscard]] bool isEmpty() const { return query_.isEmpty(); }
    [[nodiscard]] const QString& query() const { return query_; }
    // True for an empty query.
    [[nodiscard]] bool matches(QStringView text) const;
    [[nodiscard]] bool matchesAnySegment(const TranscriptRecord& record) const;

    // Up to four UTF-16 units, each repeated eight times for vector compares;
    // unused places repeat the first unit.
    struct UnitSet {
        alignas(16) char16_t lanes[4][8] = {};
        explicit UnitSet(const std::vector<char16_t>& units);
        [[nodiscard]] bool contains(char16_t c) const
        {
            return c == lanes[0][0] || c == lanes[1][0] || c == lanes[2][0] || c == lanes[3][0];
        }
    };

private:
    // The UTF-16 units that fold to the same character as `unit`, when they
    // are few (most letters: two); empty otherwise.
    static std::vector<char16_t> unitsFoldingLike(char16_t unit);

    QString query_;
    // Fast path: positions whose unit is in first_ (and, for longer queries,
    // followed by a unit in second_) are compared in full.
    std::optional<UnitSet> first_;
    std::optional<UnitSet> second_;
    QStringMatcher matcher_; // when the fast path does not apply
};

// The history list: transcript records, of `filter`'s origin when one is
// set (no origin counts as live), whose title or a segment text matches.
QList<TranscriptRecord> filteredRecords(const QList<TranscriptRecord>& records, const QString& search,
    std::optional<RecordOrigin> filter);

// A range of whole days: from the start of its first day up to, not
// including, the start of the day after its last, so every moment of the
// last day is inside.
struct DateRange {
    QDateTime start;
    QDateTime end; // exclusive
    [[nodiscard]] bool contains(const QDateTime& t) const { return start <= t && t < end; }
    friend bool operator==(const DateRange&, const DateRange&) = default;
};

// The days of two dates given in either order, whole.
DateRange dictationDateRange(const QDateTime& a, const QDateTime& b, const CalendarContext& calendar);

// The dictation list: dictations inside `range` (when set) with a segment
// text that matches the search (titles are not searched).
QList<TranscriptRecord> filteredDictationRecords(const QList<TranscriptRecord>& records,
    const QString& search, const std::optional<DateRange>& range);

// The days (in the calendar's zone) of all dictation records, ascending,
// each once: the days the range calendar marks.
QList<QDate> dictationDays(const QList<TranscriptRecord>& records, const CalendarContext& calendar);

struct DayGroup {
    QString label;
    QList<TranscriptRecord> records; // at least one
};

// Consecutive records of the same day share a group, labelled by dayLabel.
// Only the last group is compared, so records out of date order open a
// second group for a day already seen.
QList<DayGroup> groupByDay(const QList<TranscriptRecord>& records, const RecordTexts& texts,
    const CalendarContext& calendar);

// "time label · duration · model · characters".
QString recordSummaryLine(const TranscriptRecord& record, const RecordTexts& texts,
    const CalendarContext& calendar);

// The segment texts joined for the pasteboard and a dictation's row, as the
// recognizer's language joins them (joinRecognizedTexts), whatever the
// interface language.
QString joinedSegmentText(const TranscriptRecord& record);

} // namespace lodra
