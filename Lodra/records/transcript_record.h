#pragma once
// The saved transcript: one `TranscriptRecord` per live session, file job or
// dictation. A plain value: copying copies the contents; it does no input or
// output by itself (record_json.h writes and reads its file form).
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QList>
#include <QUuid>

#include <cstdint>
#include <optional>

namespace lodra {

// Which feature made a record. Text forms "live", "file", "dictation".
enum class RecordOrigin { live, file, dictation };

QString recordOriginText(RecordOrigin origin);
// Exact, case-sensitive match of the three texts; none for anything else.
std::optional<RecordOrigin> recordOriginFromText(QStringView text);
// Hashes the text form.
size_t qHash(RecordOrigin origin, size_t seed = 0) noexcept;

struct TranscriptRecord {
    // One line of a saved transcript.
    struct Segment {
        QString time; // elapsed-time text, see elapsed_time.h
        std::optional<std::int64_t> speaker; // 1 for the first speaker heard, then 2, ...
        QString text;

        friend bool operator==(const Segment&, const Segment&) = default;
    };

    QUuid id;
    QString title;
    QDateTime date; // when the record was made; the file keeps whole seconds
    std::int64_t duration = 0; // whole seconds
    QString modelName;
    std::optional<RecordOrigin> origin; // absent in records older than the field
    std::optional<QString> audioFile; // bare file name in the recordings folder
    std::optional<QByteArray> sourceBookmark; // see makeSourceBookmark
    QList<Segment> segments; // implicitly shared: copying a record is cheap

    // User-perceived characters (grapheme clusters) over all segment texts.
    [[nodiscard]] std::int64_t charCount() const;

    friend bool operator==(const TranscriptRecord&, const TranscriptRecord&) = default;
};

// Number of grapheme clusters in `text` (a letter with its combining marks,
// an emoji sequence: one each).
std::int64_t graphemeCount(const QString& text);

// A source bookmark here is the transcribed file's absolute path as UTF-8.
// Making one from a relative path gives none; resolving gives the path only
// when the bytes are valid UTF-8 naming an absolute path without NUL.
std::optional<QByteArray> makeSourceBookmark(const QString& absolutePath);
std::optional<QString> resolveSourceBookmark(const QByteArray& bookmark);

} // namespace lodra
