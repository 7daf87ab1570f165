#include "Lodra/records/stored_record.h"

#include "Lodra/records/elapsed_time.h"
#include "Lodra/records/record_json.h"

#include <cstring>
#include <string>

namespace lodra {

namespace {

// A segment is a head byte, then its speaker when it does not fit the head,
// its time, and its text (length, then the characters). The head:
//   bits 0-3  speaker: 0 none, 1-14 that speaker, 15 a zigzag varint follows
//   bit 4     the time is canonical: a zigzag varint of its seconds less those
//             of the previous canonical time (segments mostly follow each
//             other by a few seconds, so this takes one byte)
//   bit 5     the time is a text in Latin-1 (else UTF-16), when not canonical
//   bit 6     the text is in Latin-1 (else UTF-16 units, native order)
enum : quint8 {
    speakerMask = 0x0f,
    speakerEscape = 0x0f,
    timeAsSeconds = 0x10,
    timeLatin1 = 0x20,
    textLatin1 = 0x40,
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

// A text as its length and then Latin-1 bytes or UTF-16 units.
void putText(QByteArray& out, const QString& text, bool latin1)
{
    putVarint(out, static_cast<quint64>(text.size()));
    if (latin1) {
        const qsizetype at = out.size();
        out.resize(at + text.size());
        char* dst = out.data() + at;
        for (QChar c : text)
            *dst++ = static_cast<char>(c.unicode());
    } else {
        out.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    }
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
    const uchar* take(qsizetype bytes)
    {
        const uchar* at = p_;
        p_ += bytes;
        return at;
    }
    // The speaker of a segment whose head is `head`.
    std::optional<std::int64_t> speaker(quint8 head)
    {
        const quint8 code = head & speakerMask;
        if (code == 0)
            return std::nullopt;
        if (code == speakerEscape)
            return unzigzag(varint());
        return code;
    }
    // The seconds of a canonical time, from those of the previous one.
    std::int64_t seconds(std::int64_t& previous)
    {
        previous += unzigzag(varint());
        return previous;
    }
    void skipText(bool latin1)
    {
        const auto length = static_cast<qsizetype>(varint());
        take(latin1 ? length : length * 2);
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

void PackedSegments::Builder::clear()
{
    buffer_.clear(); // keeps its room
    count_ = 0;
    previousSeconds_ = 0;
}

void PackedSegments::Builder::add(const TranscriptRecord::Segment& s)
{
    QByteArray& out = buffer_;
    quint8 head = 0;
    if (s.speaker)
        head |= (*s.speaker >= 1 && *s.speaker < speakerEscape) ? static_cast<quint8>(*s.speaker) : speakerEscape;
    const std::int64_t seconds = parseElapsedSeconds(s.time);
    const bool canonical = seconds >= 0 && formatElapsed(seconds) == s.time;
    if (canonical)
        head |= timeAsSeconds;
    else if (fitsLatin1(s.time))
        head |= timeLatin1;
    const bool latin1 = fitsLatin1(s.text);
    if (latin1)
        head |= textLatin1;
    out.append(static_cast<char>(head));
    if ((head & speakerMask) == speakerEscape)
        putVarint(out, zigzag(*s.speaker));
    if (canonical) {
        putVarint(out, zigzag(seconds - previousSeconds_));
        previousSeconds_ = seconds;
    } else {
        putText(out, s.time, head & timeLatin1);
    }
    putText(out, s.text, latin1);
    ++count_;
}

PackedSegments PackedSegments::Builder::take()
{
    PackedSegments packed;
    packed.count_ = count_;
    if (count_ > 0)
        packed.data_ = QByteArray(buffer_.constData(), buffer_.size());
    // The room a very long record needed is not kept.
    if (buffer_.capacity() > (1 << 20))
        buffer_ = QByteArray();
    clear();
    return packed;
}

PackedSegments::PackedSegments(const QList<TranscriptRecord::Segment>& segments)
{
    Builder builder;
    for (const auto& s : segments)
        builder.add(s);
    *this = builder.take();
}

QList<TranscriptRecord::Segment> PackedSegments::expand() const
{
    QList<TranscriptRecord::Segment> segments;
    segments.reserve(count_);
    Reader in(data_);
    std::int64_t previousSeconds = 0;
    for (qsizetype i = 0; i < count_; ++i) {
        TranscriptRecord::Segment s;
        const quint8 head = in.byte();
        s.speaker = in.speaker(head);
        if (head & timeAsSeconds)
            s.time = formatElapsed(in.seconds(previousSeconds));
        else
            s.time = readText(in, head & timeLatin1);
        s.text = readText(in, head & textLatin1);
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
        const quint8 head = in.byte();
        if ((head & speakerMask) == speakerEscape)
            in.varint();
        if (head & timeAsSeconds)
            in.varint();
        else
            in.skipText(head & timeLatin1);
        const auto length = static_cast<qsizetype>(in.varint());
        QStringView text;
        if (head & textLatin1) {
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
    // Records mostly name one of a few models: each thread shares the text
    // of the last one it saw instead of keeping a copy per record.
    thread_local QString lastModelName;
    if (record.modelName != lastModelName)
        lastModelName = record.modelName;
    s.modelName = lastModelName;
    s.origin = record.origin;
    s.audioFile = record.audioFile;
    s.sourceBookmark = record.sourceBookmark;
    s.segments = PackedSegments(record.segments);
    s.charCount = record.charCount();
    return s;
}

StoredRecord StoredRecord::decode(std::string_view json, PackedSegments::Builder& builder)
{
    struct Packing : SegmentSink {
        explicit Packing(PackedSegments::Builder& b)
            : builder(b)
        {
        }
        void restart() override
        {
            builder.clear();
            chars = 0;
        }
        void add(TranscriptRecord::Segment& segment) override
        {
            chars += graphemeCount(segment.text);
            builder.add(segment);
        }
        PackedSegments::Builder& builder;
        std::int64_t chars = 0;
    } packing(builder);
    packing.restart(); // a refused record may have left segments behind
    const TranscriptRecord fields = decodeRecord(json, packing);
    StoredRecord s = from(fields);
    s.segments = builder.take();
    s.charCount = packing.chars;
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
