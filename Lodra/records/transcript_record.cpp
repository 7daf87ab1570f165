#include "Lodra/records/transcript_record.h"

#include <QHashFunctions>
#include <QStringDecoder>
#include <QTextBoundaryFinder>

namespace lodra {

QString recordOriginText(RecordOrigin origin)
{
    switch (origin) {
    case RecordOrigin::live:
        return QStringLiteral("live");
    case RecordOrigin::file:
        return QStringLiteral("file");
    case RecordOrigin::dictation:
        return QStringLiteral("dictation");
    }
    return {};
}

std::optional<RecordOrigin> recordOriginFromText(QStringView text)
{
    if (text == u"live")
        return RecordOrigin::live;
    if (text == u"file")
        return RecordOrigin::file;
    if (text == u"dictation")
        return RecordOrigin::dictation;
    return std::nullopt;
}

size_t qHash(RecordOrigin origin, size_t seed) noexcept
{
    return ::qHash(recordOriginText(origin), seed);
}

std::int64_t graphemeCount(const QString& text)
{
    if (text.isEmpty())
        return 0;
    // Fast path: printable ASCII has one character per code unit.
    bool ascii = true;
    for (QChar c : text) {
        if (c.unicode() >= 0x7f || c.unicode() < 0x20) {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return text.size();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    std::int64_t count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

std::int64_t TranscriptRecord::charCount() const
{
    std::int64_t total = 0;
    for (const auto& segment : segments)
        total += graphemeCount(segment.text);
    return total;
}

std::optional<QByteArray> makeSourceBookmark(const QString& absolutePath)
{
    if (!absolutePath.startsWith(u'/') || absolutePath.contains(QChar(0)))
        return std::nullopt;
    return absolutePath.toUtf8();
}

std::optional<QString> resolveSourceBookmark(const QByteArray& bookmark)
{
    if (!bookmark.startsWith('/') || bookmark.contains('\0'))
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString path = decoder.decode(bookmark);
    if (decoder.hasError())
        return std::nullopt;
    return path;
}

} // namespace lodra
