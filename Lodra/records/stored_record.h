#pragma once
// The form in which loaded records stay in memory. Every segment is kept, so
// that search as you type can read them all, but packed: all segments of a
// record share one buffer of exactly their size, a text that fits in Latin-1
// takes one byte per character (others UTF-16, two bytes for most CJK, less
// than UTF-8's three), a canonical time ("01:05") is kept as the seconds
// since the previous one, a small speaker number shares the segment's head
// byte, and other numbers are variable-length. Nothing is rounded: a record
// expands to exactly the TranscriptRecord it was made from when a screen
// shows or exports it.
//
// A StoredRecord is immutable once built; reading it is safe from any thread
// (the list models share them with the search worker).
#include "Lodra/records/record_queries.h"
#include "Lodra/records/transcript_record.h"

#include <QByteArray>

#include <memory>
#include <string_view>

namespace lodra {

class PackedSegments {
public:
    // Packs segments one at a time, into a buffer it keeps from record to
    // record (loading packs thousands in a row: each record then takes one
    // allocation of exactly its size). One thread at a time.
    class Builder {
    public:
        // Starts a new list: what was added since the last take goes.
        void clear();
        void add(const TranscriptRecord::Segment& segment);
        // The segments added since the last take or clear, packed; the
        // builder is empty again.
        [[nodiscard]] PackedSegments take();

    private:
        QByteArray buffer_;
        qsizetype count_ = 0;
        std::int64_t previousSeconds_ = 0;
    };

    PackedSegments() = default;
    explicit PackedSegments(const QList<TranscriptRecord::Segment>& segments);

    [[nodiscard]] QList<TranscriptRecord::Segment> expand() const;
    [[nodiscard]] qsizetype size() const { return count_; }
    // Whether `search` matches the text of some segment (false for none).
    [[nodiscard]] bool anyTextMatches(const RecordSearch& search) const;
    // Bytes held (the shared buffer).
    [[nodiscard]] qsizetype bytes() const { return data_.size(); }

private:
    QByteArray data_;
    qsizetype count_ = 0;
};

struct StoredRecord {
    QUuid id;
    QString title;
    QDateTime date;
    std::int64_t duration = 0;
    QString modelName;
    std::optional<RecordOrigin> origin;
    std::optional<QString> audioFile;
    std::optional<QByteArray> sourceBookmark;
    PackedSegments segments;
    // User-perceived characters over all segment texts (counted once, when packed).
    std::int64_t charCount = 0;

    [[nodiscard]] static StoredRecord from(const TranscriptRecord& record);
    // A record file's JSON read straight into this form (see decodeRecord;
    // throws RecordFormatError), its segments packed by `builder` as they
    // are read: loading never holds a record's segments as strings.
    [[nodiscard]] static StoredRecord decode(std::string_view json, PackedSegments::Builder& builder);
    [[nodiscard]] TranscriptRecord expand() const;
    [[nodiscard]] bool isDictation() const { return origin == RecordOrigin::dictation; }
    // The title or any segment text matches (the history search); an empty
    // search matches everything.
    [[nodiscard]] bool matchesTitleOrText(const RecordSearch& search) const
    {
        return search.isEmpty() || search.matches(title) || segments.anyTextMatches(search);
    }
    [[nodiscard]] bool matchesText(const RecordSearch& search) const
    {
        return search.isEmpty() || segments.anyTextMatches(search);
    }
};

using StoredRecordPtr = std::shared_ptr<const StoredRecord>;

} // namespace lodra
