#include "Lodra/records/transcript_export.h"

#include "Lodra/core/atomic_file.h"
#include "Lodra/records/elapsed_time.h"

namespace lodra {

QString speakerLabel(const TranscriptRecord::Segment& segment, const RecordTexts& texts)
{
    if (!segment.speaker)
        return {};
    return texts.spName(*segment.speaker) + QChar(0xFF1A);
}

QString exportText(const TranscriptRecord& record, const RecordTexts& texts)
{
    QString out;
    for (qsizetype i = 0; i < record.segments.size(); ++i) {
        const auto& s = record.segments[i];
        if (i > 0)
            out += QStringLiteral("\n\n");
        out += u'[' + s.time + QStringLiteral("] ") + speakerLabel(s, texts) + s.text;
    }
    return out;
}

QString srtTimestamp(std::int64_t t)
{
    if (t < 0)
        t = 0;
    return QString::asprintf("%02lld:%02lld:%02lld,000", static_cast<long long>(t / 3600),
        static_cast<long long>(t % 3600 / 60), static_cast<long long>(t % 60));
}

QString srtCue(qsizetype index, const TranscriptRecord::Segment& segment,
    const QList<TranscriptRecord::Segment>& segments, const RecordTexts& texts)
{
    const std::int64_t start = parseElapsedSeconds(segment.time);
    std::int64_t end = 0;
    if (index + 1 < segments.size())
        end = parseElapsedSeconds(segments[index + 1].time);
    else if (__builtin_add_overflow(start, 8, &end))
        end = start;
    return QString::number(index + 1) + u'\n' + srtTimestamp(start) + QStringLiteral(" --> ") + srtTimestamp(end)
        + u'\n' + speakerLabel(segment, texts) + segment.text;
}

QString srtText(const TranscriptRecord& record, const RecordTexts& texts)
{
    QString out;
    for (qsizetype i = 0; i < record.segments.size(); ++i) {
        if (i > 0)
            out += QStringLiteral("\n\n");
        out += srtCue(i, record.segments[i], record.segments, texts);
    }
    return out;
}

QString proposedExportName(const QString& title, const QString& extension)
{
    QString name = title;
    for (QChar& c : name) {
        if (c == u'/' || c == u'\\' || c == QChar(0))
            c = u'-';
    }
    bool onlyDots = true;
    for (QChar c : name)
        onlyDots = onlyDots && c == u'.';
    if (onlyDots)
        name = QStringLiteral("Transcript");
    return name + extension;
}

std::error_code writeExportFile(const std::filesystem::path& target, const QString& contents)
{
    const QByteArray bytes = contents.toUtf8();
    return writeFileAtomically(target, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

} // namespace lodra
