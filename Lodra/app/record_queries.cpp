#include "Lodra/app/record_queries.h"

#include <QLocale>

#include <algorithm>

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

RecordSearch::RecordSearch(const QString& text)
    : query_(trimSpacesAndTabs(text))
    , matcher_(query_, Qt::CaseInsensitive)
{
}

bool RecordSearch::matches(QStringView text) const
{
    return query_.isEmpty() || matcher_.indexIn(text) >= 0;
}

bool RecordSearch::matchesAnySegment(const TranscriptRecord& record) const
{
    return std::any_of(record.segments.begin(), record.segments.end(),
        [this](const TranscriptRecord::Segment& s) { return matches(s.text); });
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

QString joinedSegmentText(const TranscriptRecord& record, const RecordTexts& texts)
{
    QString out;
    for (qsizetype i = 0; i < record.segments.size(); ++i) {
        if (i > 0 && texts.english())
            out += u' ';
        out += record.segments[i].text;
    }
    return out;
}

} // namespace lodra
