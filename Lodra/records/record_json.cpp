#include "Lodra/records/record_json.h"

#include <nlohmann/json.hpp>

#include <QTimeZone>

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <vector>

namespace lodra {
namespace {

using nlohmann::json;

// Days since 1970-01-01 of a proleptic Gregorian date, and back
// (H. Hinnant's civil-date algorithms).
constexpr std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
    std::int64_t year;
    unsigned month, day;
};

constexpr Civil civilFromDays(std::int64_t z)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

constexpr bool isLeap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

constexpr unsigned daysInMonth(std::int64_t y, unsigned m)
{
    constexpr std::array<unsigned, 12> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

// The four-digit years of the file form.
constexpr std::int64_t minSeconds = daysFromCivil(0, 1, 1) * 86400;
constexpr std::int64_t maxSeconds = daysFromCivil(9999, 12, 31) * 86400 + 86399;

bool digits(std::string_view text, size_t at, size_t count, unsigned& value)
{
    value = 0;
    for (size_t i = at; i < at + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return true;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Standard alphabet, length a multiple of four, '=' only as one or two
// closing pad characters, no line breaks.
bool isStrictBase64(std::string_view text)
{
    if (text.size() % 4 != 0)
        return false;
    size_t pad = 0;
    while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=')
        ++pad;
    for (size_t i = 0; i < text.size() - pad; ++i) {
        const char c = text[i];
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
            || c == '+' || c == '/';
        if (!ok)
            return false;
    }
    return true;
}

[[noreturn]] void refuse(const std::string& what)
{
    throw RecordFormatError(what);
}

QString toQString(const std::string& s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Segment times are mostly the elapsed-time texts of the first hours, and
// thousands of records repeat them: such a text shares one QString per thread
// instead of allocating its own. True when `out` was set.
bool internedTime(const std::string& text, QString& out)
{
    constexpr unsigned cached = 4 * 3600;
    if (text.size() != 5 || text[2] != ':')
        return false;
    unsigned m = 0, sec = 0;
    if (!digits(text, 0, 2, m) || !digits(text, 3, 2, sec) || sec > 59)
        return false;
    const unsigned n = m * 60 + sec;
    if (n >= cached)
        return false;
    thread_local std::vector<QString> times(cached);
    QString& slot = times[n];
    if (slot.isNull())
        slot = toQString(text);
    if (slot != QLatin1String(text.data(), 5))
        return false; // not reached: each value has one such spelling
    out = slot;
    return true;
}

// Reads a record straight from the parser's events, without building a
// document first (loading thousands of records is dominated by allocation
// otherwise). Every refusal throws RecordFormatError.
class RecordReader {
public:
    // `segmentsHint`: how many segments to make room for at once.
    // `onSegment`: when given, gets each segment instead of the record.
    explicit RecordReader(qsizetype segmentsHint, SegmentSink* onSegment = nullptr)
        : segmentsHint_(segmentsHint)
        , onSegment_(onSegment)
    {
    }

    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    TranscriptRecord take()
    {
        if (context_ != Context::done)
            refuse("the record is incomplete");
        return std::move(record_);
    }

    bool null() { return value(Kind::null); }
    bool boolean(bool) { return value(Kind::other); }
    bool number_integer(number_integer_t v)
    {
        integer_ = v;
        return value(Kind::integer);
    }
    bool number_unsigned(number_unsigned_t v)
    {
        if (v > static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max()))
            return value(Kind::tooLarge);
        integer_ = static_cast<std::int64_t>(v);
        return value(Kind::integer);
    }
    bool number_float(number_float_t, const string_t&) { return value(Kind::other); }
    bool binary(binary_t&) { return value(Kind::other); }
    bool string(string_t& v)
    {
        string_ = &v;
        return value(Kind::string);
    }
    bool start_object(std::size_t) { return value(Kind::object); }
    bool start_array(std::size_t) { return value(Kind::array); }

    bool key(string_t& k)
    {
        if (skip_ > 0)
            return true;
        if (context_ == Context::record)
            field_ = fieldOf(k);
        else if (context_ == Context::segment)
            segField_ = segFieldOf(k);
        return true;
    }

    bool end_object()
    {
        if (skip_ > 0) {
            --skip_;
            return true;
        }
        if (context_ == Context::segment) {
            if (!haveTime_)
                refuse(segmentName() + " has no \"time\"");
            if (!haveText_)
                refuse(segmentName() + " has no \"text\"");
            if (onSegment_)
                onSegment_->add(segment_);
            else
                record_.segments.push_back(std::move(segment_));
            ++segmentCount_;
            context_ = Context::segments;
            return true;
        }
        // The record object.
        for (const auto& [have, name] : {std::pair{haveId_, "id"}, {haveTitle_, "title"}, {haveDate_, "date"},
                 {haveDuration_, "duration"}, {haveModel_, "modelName"}, {haveSegments_, "segments"}}) {
            if (!have)
                refuse(std::string("the record has no \"") + name + "\"");
        }
        context_ = Context::done;
        return true;
    }

    bool end_array()
    {
        if (skip_ > 0)
            --skip_;
        else
            context_ = Context::record; // the end of "segments"
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e)
    {
        refuse(std::string("not valid JSON: ") + e.what());
    }

private:
    enum class Context { start, record, segments, segment, done };
    enum class Kind { null, integer, tooLarge, string, object, array, other };
    enum class Field { unknown, id, title, date, duration, modelName, origin, audioFile, sourceBookmark, segments };
    enum class SegField { unknown, time, speaker, text };

    static Field fieldOf(std::string_view k)
    {
        static constexpr std::pair<std::string_view, Field> fields[] = {{"id", Field::id}, {"title", Field::title},
            {"date", Field::date}, {"duration", Field::duration}, {"modelName", Field::modelName},
            {"origin", Field::origin}, {"audioFile", Field::audioFile}, {"sourceBookmark", Field::sourceBookmark},
            {"segments", Field::segments}};
        for (const auto& [name, f] : fields) {
            if (k == name)
                return f;
        }
        return Field::unknown;
    }

    static SegField segFieldOf(std::string_view k)
    {
        if (k == "time")
            return SegField::time;
        if (k == "speaker")
            return SegField::speaker;
        if (k == "text")
            return SegField::text;
        return SegField::unknown;
    }

    std::string segmentName() const { return "segment " + std::to_string(segmentCount_); }

    // Ignores a value nobody reads; a container is skipped to its end.
    bool ignore(Kind kind)
    {
        if (kind == Kind::object || kind == Kind::array)
            skip_ = 1;
        return true;
    }

    // Where a refused member sits, for the message.
    std::string where() const { return context_ == Context::segment ? segmentName() : "the record"; }

    QString text(Kind kind, const char* key) const
    {
        if (kind != Kind::string)
            refuse(where() + " \"" + key + "\" is not a string");
        return toQString(*string_);
    }

    std::int64_t integer(Kind kind, const char* key) const
    {
        if (kind == Kind::tooLarge)
            refuse(where() + " \"" + key + "\" is out of range");
        if (kind != Kind::integer)
            refuse(where() + " \"" + key + "\" is not an integer");
        return integer_;
    }

    bool value(Kind kind)
    {
        if (skip_ > 0) {
            if (kind == Kind::object || kind == Kind::array)
                ++skip_;
            return true;
        }
        switch (context_) {
        case Context::start:
            if (kind != Kind::object)
                refuse("the record is not a JSON object");
            context_ = Context::record;
            return true;
        case Context::record:
            return recordValue(kind);
        case Context::segments:
            if (kind != Kind::object)
                refuse(segmentName() + " is not an object");
            segment_ = {};
            haveTime_ = haveText_ = false;
            context_ = Context::segment;
            return true;
        case Context::segment:
            return segmentValue(kind);
        case Context::done:
            break;
        }
        refuse("unexpected data after the record");
    }

    bool recordValue(Kind kind)
    {
        switch (field_) {
        case Field::unknown:
            return ignore(kind);
        case Field::id: {
            if (kind != Kind::string)
                refuse("the record \"id\" is not a string");
            const auto uuid = parseUuidText(*string_);
            if (!uuid)
                refuse("the record \"id\" is not a UUID text");
            record_.id = *uuid;
            haveId_ = true;
            return true;
        }
        case Field::title:
            record_.title = text(kind, "title");
            haveTitle_ = true;
            return true;
        case Field::date:
            if (kind != Kind::string)
                refuse("the record \"date\" is not a string");
            record_.date = parseIsoDate(*string_);
            if (!record_.date.isValid())
                refuse("the record \"date\" is not an ISO-8601 UTC date with whole seconds");
            haveDate_ = true;
            return true;
        case Field::duration:
            record_.duration = integer(kind, "duration");
            haveDuration_ = true;
            return true;
        case Field::modelName:
            record_.modelName = text(kind, "modelName");
            haveModel_ = true;
            return true;
        case Field::origin: {
            if (kind == Kind::null) {
                record_.origin.reset();
                return true;
            }
            const auto o = recordOriginFromText(text(kind, "origin"));
            if (!o)
                refuse("the record \"origin\" is not live, file or dictation");
            record_.origin = o;
            return true;
        }
        case Field::audioFile:
            if (kind == Kind::null)
                record_.audioFile.reset();
            else
                record_.audioFile = text(kind, "audioFile");
            return true;
        case Field::sourceBookmark:
            if (kind == Kind::null) {
                record_.sourceBookmark.reset();
                return true;
            }
            if (kind != Kind::string)
                refuse("the record \"sourceBookmark\" is not a string");
            if (!isStrictBase64(*string_))
                refuse("the record \"sourceBookmark\" is not Base64");
            record_.sourceBookmark = QByteArray::fromBase64(QByteArray::fromStdString(*string_));
            return true;
        case Field::segments:
            if (kind != Kind::array)
                refuse("the record \"segments\" is not an array");
            record_.segments.clear();
            segmentCount_ = 0;
            if (onSegment_)
                onSegment_->restart();
            else
                record_.segments.reserve(segmentsHint_);
            haveSegments_ = true;
            context_ = Context::segments;
            return true;
        }
        return true;
    }

    bool segmentValue(Kind kind)
    {
        switch (segField_) {
        case SegField::unknown:
            return ignore(kind);
        case SegField::time:
            if (kind == Kind::string && internedTime(*string_, segment_.time)) {
                haveTime_ = true;
                return true;
            }
            segment_.time = text(kind, "time");
            haveTime_ = true;
            return true;
        case SegField::text:
            segment_.text = text(kind, "text");
            haveText_ = true;
            return true;
        case SegField::speaker:
            if (kind == Kind::null)
                segment_.speaker.reset();
            else
                segment_.speaker = integer(kind, "speaker");
            return true;
        }
        return true;
    }

    qsizetype segmentsHint_;
    SegmentSink* onSegment_;
    qsizetype segmentCount_ = 0;
    TranscriptRecord record_;
    TranscriptRecord::Segment segment_;
    Context context_ = Context::start;
    Field field_ = Field::unknown;
    SegField segField_ = SegField::unknown;
    int skip_ = 0; // depth inside an ignored container
    const string_t* string_ = nullptr;
    std::int64_t integer_ = 0;
    bool haveId_ = false, haveTitle_ = false, haveDate_ = false, haveDuration_ = false, haveModel_ = false,
         haveSegments_ = false;
    bool haveTime_ = false, haveText_ = false;
};
} // namespace

std::string uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper().toStdString();
}

std::optional<QUuid> parseUuidText(std::string_view text)
{
    if (text.size() != 36)
        return std::nullopt;
    std::array<unsigned char, 16> bytes{};
    size_t b = 0;
    for (size_t i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-')
                return std::nullopt;
            ++i;
            continue;
        }
        const int hi = hexValue(text[i]);
        const int lo = hexValue(text[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        bytes[b++] = static_cast<unsigned char>(hi << 4 | lo);
        i += 2;
    }
    return QUuid::fromRfc4122(QByteArrayView(bytes.data(), 16));
}

std::string formatIsoDate(const QDateTime& date)
{
    std::int64_t secs = 0;
    if (date.isValid()) {
        const std::int64_t ms = date.toMSecsSinceEpoch();
        secs = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000); // drop the fraction (floor)
    }
    secs = std::clamp(secs, minSeconds, maxSeconds);
    const std::int64_t days = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
    const std::int64_t rest = secs - days * 86400;
    const Civil c = civilFromDays(days);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(c.year), c.month, c.day,
        static_cast<int>(rest / 3600), static_cast<int>(rest % 3600 / 60), static_cast<int>(rest % 60));
    return buf;
}

QDateTime parseIsoDate(std::string_view t)
{
    // YYYY-MM-DDTHH:MM:SSZ
    if (t.size() != 20 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':'
        || t[19] != 'Z')
        return {};
    unsigned y, mo, d, h, mi, s;
    if (!digits(t, 0, 4, y) || !digits(t, 5, 2, mo) || !digits(t, 8, 2, d) || !digits(t, 11, 2, h)
        || !digits(t, 14, 2, mi) || !digits(t, 17, 2, s))
        return {};
    if (mo < 1 || mo > 12 || d < 1 || d > daysInMonth(y, mo) || h > 23 || mi > 59 || s > 59)
        return {};
    const std::int64_t secs = daysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
    return QDateTime::fromSecsSinceEpoch(secs, Qt::UTC);
}

std::string encodeRecord(const TranscriptRecord& record)
{
    json object = json::object();
    object["id"] = uuidText(record.id);
    object["title"] = record.title.toStdString();
    object["date"] = formatIsoDate(record.date);
    object["duration"] = record.duration;
    object["modelName"] = record.modelName.toStdString();
    if (record.origin)
        object["origin"] = recordOriginText(*record.origin).toStdString();
    if (record.audioFile)
        object["audioFile"] = record.audioFile->toStdString();
    if (record.sourceBookmark)
        object["sourceBookmark"] = record.sourceBookmark->toBase64().toStdString();
    json segments = json::array();
    for (const auto& segment : record.segments) {
        json s = json::object();
        s["time"] = segment.time.toStdString();
        if (segment.speaker)
            s["speaker"] = *segment.speaker;
        s["text"] = segment.text.toStdString();
        segments.push_back(std::move(s));
    }
    object["segments"] = std::move(segments);
    // nlohmann::json keeps object members in a std::map: sorted by key.
    // QString::toStdString yields valid UTF-8 (lone surrogates become U+FFFD),
    // so the replace handler never fires; it keeps the dump from throwing.
    return object.dump(2, ' ', false, json::error_handler_t::replace);
}

TranscriptRecord decodeRecord(std::string_view text)
{
    // Room for as many segments as the text names "time" members.
    qsizetype hint = 0;
    for (size_t at = text.find("\"time\""); at != std::string_view::npos; at = text.find("\"time\"", at + 6))
        ++hint;
    RecordReader reader(hint);
    json::sax_parse(text.begin(), text.end(), &reader, nlohmann::json::input_format_t::json, true);
    return reader.take();
}

TranscriptRecord decodeRecord(std::string_view text, SegmentSink& sink)
{
    RecordReader reader(0, &sink);
    json::sax_parse(text.begin(), text.end(), &reader, nlohmann::json::input_format_t::json, true);
    return reader.take();
}

} // namespace lodra
