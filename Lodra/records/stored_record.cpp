#include "Lodra/records/stored_record.h"

#include "Lodra/records/elapsed_time.h"

#include <cstring>
#include <string>

namespace lodra {

namespace {

// Per-segment flags.
enum : quint8 {
    hasSpeaker = 1,
    timeAsSeconds = 2,
    textLatin1 = 4,
    timeLatin1 = 8,
};

void putVarint(QByteArray& out, quint64 v)
{
    while (v >= 0x80) {
        out.append(static_cast<char>((v & 0x7f) | 0x80));
        v >>= 7;
    }
    out.append(static_cast<char>(v));
}

quint64 zigzag(std::int64_t v) { return (static_cast<quint64>(v) << 1) ^ static_cast<quint64>(v >> 63); }
std::int64_t unzigzag(quint64 v) { return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1); }

bool fitsLatin1(const QString& s)
{
    for (QChar c : s) {
        if (c.unicode() > 0xff)
            return false;
    }
    return true;
}

// A text as its length and then Latin-1 bytes or UTF-16 units (native order).
void putText(QByteArray& out, const QString& text, bool latin1)
{
    putVarint(out, static_cast<quint64>(text.size()));
    if (latin1)
        out.append(text.toLatin1());
    else
        out.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

class Reader {
public:
    explicit Reader(const QByteArray& data)
        : p_(reinterpret_cast<const uchar*>(data.constData()))
    {
    }
    quint8 byte() { return *p_++; }
    quint64 varint()
    {
        quint64 v = 0;
        int shift = 0;
        for (;;) {
            const quint8 b = *p_++;
            v |= static_cast<quint64>(b & 0x7f) << shift;
            if (!(b & 0x80))
                return v;
            shift += 7;
        }
    }
    // The next text: Latin-1 bytes or UTF-16 units, `length` characters.
    const uchar* take(qsizetype bytes)
    {
        const uchar* at = p_;
        p_ += bytes;
        return at;
    }

private:
    const uchar* p_;
};

QString readText(Reader& in, bool latin1)
{
    const auto length = static_cast<qsizetype>(in.varint());
    if (latin1)
        return QString::fromLatin1(reinterpret_cast<const char*>(in.take(length)), length);
    QString text(length, Qt::Uninitialized);
    std::memcpy(text.data(), in.take(length * 2), static_cast<size_t>(length) * 2);
    return text;
}

} // namespace

PackedSegments::PackedSegments(const QList<TranscriptRecord::Segment>& segments)
    : count_(segments.size())
{
    QByteArray out;
    qsizetype estimate = 0;
    for (const auto& s : segments)
        estimate += 8 + s.text.size() * 2;
    out.reserve(estimate);
    for (const auto& s : segments) {
        quint8 flags = 0;
        if (s.speaker)
            flags |= hasSpeaker;
        const std::int64_t seconds = parseElapsedSeconds(s.time);
        const bool canonical = seconds >= 0 && formatElapsed(seconds) == s.time;
        if (canonical)
            flags |= timeAsSeconds;
        else if (fitsLatin1(s.time))
            flags |= timeLatin1;
        const bool latin1 = fitsLatin1(s.text);
        if (latin1)
            flags |= textLatin1;
        out.append(static_cast<char>(flags));
        if (s.speaker)
            putVarint(out, zigzag(*s.speaker));
        if (canonical)
            putVarint(out, static_cast<quint64>(seconds));
        else
            putText(out, s.time, flags & timeLatin1);
        putText(out, s.text, latin1);
    }
    out.squeeze();
    data_ = std::move(out);
}

QList<TranscriptRecord::Segment> PackedSegments::expand() const
{
    QList<TranscriptRecord::Segment> segments;
    segments.reserve(count_);
    Reader in(data_);
    for (qsizetype i = 0; i < count_; ++i) {
        TranscriptRecord::Segment s;
        const quint8 flags = in.byte();
        if (flags & hasSpeaker)
            s.speaker = unzigzag(in.varint());
        if (flags & timeAsSeconds)
            s.time = formatElapsed(static_cast<std::int64_t>(in.varint()));
        else
            s.time = readText(in, flags & timeLatin1);
        s.text = readText(in, flags & textLatin1);
        segments.push_back(std::move(s));
    }
    return segments;
}

bool PackedSegments::anyTextMatches(const RecordSearch& search) const
{
    if (count_ == 0)
        return false;
    // Latin-1 texts are widened into this buffer (the matcher reads UTF-16);
    // UTF-16 texts at an odd address are copied so that they are aligned.
    thread_local std::u16string wide;
    Reader in(data_);
    for (qsizetype i = 0; i < count_; ++i) {
        const quint8 flags = in.byte();
        if (flags & hasSpeaker)
            in.varint();
        if (flags & timeAsSeconds) {
            in.varint();
        } else {
            const auto length = static_cast<qsizetype>(in.varint());
            in.take((flags & timeLatin1) ? length : length * 2);
        }
        const auto length = static_cast<qsizetype>(in.varint());
        QStringView text;
        if (flags & textLatin1) {
            const uchar* bytes = in.take(length);
            wide.resize(static_cast<size_t>(length));
            for (qsizetype k = 0; k < length; ++k)
                wide[static_cast<size_t>(k)] = bytes[k];
            text = QStringView(wide.data(), length);
        } else {
            const uchar* units = in.take(length * 2);
            if (reinterpret_cast<quintptr>(units) % alignof(char16_t) == 0) {
                text = QStringView(reinterpret_cast<const char16_t*>(units), length);
            } else {
                wide.resize(static_cast<size_t>(length));
                std::memcpy(wide.data(), units, static_cast<size_t>(length) * 2);
                text = QStringView(wide.data(), length);
            }
        }
        if (search.matches(text))
            return true;
    }
    return false;
}

StoredRecord StoredRecord::from(const TranscriptRecord& record)
{
    StoredRecord s;
    s.id = record.id;
    s.title = record.title;
    s.date = record.date;
    s.duration = record.duration;
    s.modelName = record.modelName;
    s.origin = record.origin;
    s.audioFile = record.audioFile;
    s.sourceBookmark = record.sourceBookmark;
    s.segments = PackedSegments(record.segments);
    s.charCount = record.charCount();
    return s;
}

TranscriptRecord StoredRecord::expand() const
{
    TranscriptRecord r;
    r.id = id;
    r.title = title;
    r.date = date;
    r.duration = duration;
    r.modelName = modelName;
    r.origin = origin;
    r.audioFile = audioFile;
    r.sourceBookmark = sourceBookmark;
    r.segments = segments.expand();
    return r;
}

} // namespace lodra
