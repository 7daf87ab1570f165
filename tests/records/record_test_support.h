#pragma once
// Records for the record tests.
#include "Lodra/records/record_list_model.h"
#include "Lodra/records/transcript_record.h"
#include "support/record_writes.h"

#include <QTimeZone>

#include <filesystem>

namespace lodra::test {

// Files under tests/app/data.
inline std::filesystem::path appTestData(const char* name)
{
    return std::filesystem::path(LODRA_APP_TEST_DATA) / name;
}

inline QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc());
}

inline TranscriptRecord::Segment seg(const QString& time, const QString& text,
    std::optional<std::int64_t> speaker = std::nullopt)
{
    return {time, speaker, text};
}

inline TranscriptRecord makeRecord(const QString& title, const QDateTime& date,
    std::optional<RecordOrigin> origin = RecordOrigin::live, QList<TranscriptRecord::Segment> segments = {})
{
    TranscriptRecord r;
    r.id = QUuid::createUuid();
    r.title = title;
    r.date = date;
    r.duration = 12;
    r.modelName = QStringLiteral("SenseVoice Small");
    r.origin = origin;
    r.segments = std::move(segments);
    return r;
}

// English labels on a fixed clock: 2024-05-10 12:00 UTC.
inline RecordListModel::Labels englishLabels()
{
    return {[] {
                RecordTexts t;
                t.language = RecordTexts::Language::en;
                t.today = QStringLiteral("Today");
                t.yesterday = QStringLiteral("Yesterday");
                t.durationLabel = [](std::int64_t s) { return QString::number(s) + QStringLiteral("s"); };
                t.charsCount = [](std::int64_t n) { return QString::number(n); };
                t.spName = [](std::int64_t n) { return QStringLiteral("Speaker %1").arg(n); };
                return t;
            },
            [] {
                CalendarContext c;
                c.zone = QTimeZone::utc();
                c.now = utc(2024, 5, 10, 12);
                return c;
            }};
}

} // namespace lodra::test
