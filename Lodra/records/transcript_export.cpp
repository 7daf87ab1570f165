#include "Lodra/records/transcript_export.h"

#include "Lodra/core/atomic_file.h"
#include "Lodra/records/elapsed_time.h"

#include <QTextBoundaryFinder>

#include <algorithm>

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

QString srtCue(qsizetype index, const TranscriptRecord& record, const RecordTexts& texts)
{
    const auto& segments = record.segments;
    const auto& segment = segments[index];
    const std::int64_t start = parseElapsedSeconds(segment.time);
    // A next segment that starts earlier (only a hand-edited record has one)
    // says nothing of where this one ends: the cue then lasts as a last one
    // does, and never ends before it starts.
    std::int64_t end = start;
    if (index + 1 < segments.size())
        end = parseElapsedSeconds(segments[index + 1].time);
    if (index + 1 >= segments.size() || end < start) {
        if (__builtin_add_overflow(start, 8, &end))
            end = start;
    }
    // The media ends with the record: no cue outlasts it. Words that start
    // in its last (rounded-off) second keep one second to be read.
    std::int64_t last = record.duration;
    if (start >= last && __builtin_add_overflow(start, 1, &last))
        last = start;
    end = std::min(end, last);
    return QString::number(index + 1) + u'\n' + srtTimestamp(start) + QStringLiteral(" --> ") + srtTimestamp(end)
        + u'\n' + speakerLabel(segment, texts) + segment.text;
}

QString srtText(const TranscriptRecord& record, const RecordTexts& texts)
{
    QString out;
    for (qsizetype i = 0; i < record.segments.size(); ++i) {
        if (i > 0)
            out += QStringLiteral("\n\n");
        out += srtCue(i, record, texts);
    }
    return out;
}

namespace {

// Characters that reorder how a name is shown (U+202E turns "txt.exe"
// around) and show as nothing.
bool isBidiControl(char32_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// The longest start of `name` that is at most `maxBytes` in UTF-8 and ends
// between two user-perceived characters.
QString cutToUtf8Bytes(const QString& name, qsizetype maxBytes)
{
    if (name.toUtf8().size() <= maxBytes)
        return name;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    qsizetype fits = 0;
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary()) {
        if (QStringView(name).first(at).toUtf8().size() > maxBytes)
            break;
        fits = at;
    }
    return name.first(fits);
}

} // namespace

QString proposedExportName(const QString& title, const QString& extension)
{
    QString name;
    name.reserve(title.size());
    for (char32_t c : title.toUcs4()) {
        if (c == u'/' || c == u'\\' || c == 0)
            name += u'-';
        else if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029)
            name += u' '; // line breaks, tabs and other controls
        else if (!isBidiControl(c))
            name += QString::fromUcs4(&c, 1);
    }
    const auto fallback = QStringLiteral("Transcript");
    auto usable = [](const QString& n) { return !n.isEmpty() && n.count(u'.') != n.size(); };
    name = name.trimmed();
    if (!usable(name))
        name = fallback;
    // A file name holds at most 255 bytes.
    constexpr qsizetype maxNameBytes = 255;
    name = cutToUtf8Bytes(name, std::max<qsizetype>(0, maxNameBytes - extension.toUtf8().size())).trimmed();
    if (!usable(name))
        name = fallback;
    return name + extension;
}

std::error_code writeExportFile(const std::filesystem::path& target, const QString& contents)
{
    const QByteArray bytes = contents.toUtf8();
    // An export is the user's own document, for any program to read; no
    // other user may change it, whatever the umask.
    return writeFileAtomically(target, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), {},
                               0644);
}

} // namespace lodra
