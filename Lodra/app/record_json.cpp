#include "Lodra/app/record_json.h"

#include <nlohmann/json.hpp>

#include <QTimeZone>

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>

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

const json& required(const json& object, const char* key, const char* where)
{
    auto it = object.find(key);
    if (it == object.end())
        refuse(std::string(where) + " has no \"" + key + "\"");
    return *it;
}

// The member, or nullptr when it is absent or null.
const json* optional(const json& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

QString stringOf(const json& value, const char* key, const char* where)
{
    if (!value.is_string())
        refuse(std::string(where) + " \"" + key + "\" is not a string");
    return toQString(value.get_ref<const std::string&>());
}

std::int64_t integerOf(const json& value, const char* key, const char* where)
{
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            refuse(std::string(where) + " \"" + key + "\" is out of range");
        return static_cast<std::int64_t>(u);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    refuse(std::string(where) + " \"" + key + "\" is not an integer");
}

TranscriptRecord::Segment decodeSegment(const json& value, size_t index)
{
    const std::string where = "segment " + std::to_string(index);
    if (!value.is_object())
        refuse(where + " is not an object");
    TranscriptRecord::Segment segment;
    segment.time = stringOf(required(value, "time", where.c_str()), "time", where.c_str());
    if (const json* speaker = optional(value, "speaker"))
        segment.speaker = integerOf(*speaker, "speaker", where.c_str());
    segment.text = stringOf(required(value, "text", where.c_str()), "text", where.c_str());
    return segment;
}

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
    json root;
    try {
        root = json::parse(text.begin(), text.end());
    } catch (const json::exception& e) {
        refuse(std::string("not valid JSON: ") + e.what());
    }
    if (!root.is_object())
        refuse("the record is not a JSON object");

    constexpr const char* where = "the record";
    TranscriptRecord record;
    const json& id = required(root, "id", where);
    if (!id.is_string())
        refuse("the record \"id\" is not a string");
    const auto uuid = parseUuidText(id.get_ref<const std::string&>());
    if (!uuid)
        refuse("the record \"id\" is not a UUID text");
    record.id = *uuid;

    record.title = stringOf(required(root, "title", where), "title", where);

    const json& date = required(root, "date", where);
    if (!date.is_string())
        refuse("the record \"date\" is not a string");
    record.date = parseIsoDate(date.get_ref<const std::string&>());
    if (!record.date.isValid())
        refuse("the record \"date\" is not an ISO-8601 UTC date with whole seconds");

    record.duration = integerOf(required(root, "duration", where), "duration", where);
    record.modelName = stringOf(required(root, "modelName", where), "modelName", where);

    if (const json* origin = optional(root, "origin")) {
        const auto o = recordOriginFromText(stringOf(*origin, "origin", where));
        if (!o)
            refuse("the record \"origin\" is not live, file or dictation");
        record.origin = o;
    }
    if (const json* audio = optional(root, "audioFile"))
        record.audioFile = stringOf(*audio, "audioFile", where);
    if (const json* bookmark = optional(root, "sourceBookmark")) {
        if (!bookmark->is_string())
            refuse("the record \"sourceBookmark\" is not a string");
        const auto& b64 = bookmark->get_ref<const std::string&>();
        if (!isStrictBase64(b64))
            refuse("the record \"sourceBookmark\" is not Base64");
        record.sourceBookmark = QByteArray::fromBase64(QByteArray::fromStdString(b64));
    }

    const json& segments = required(root, "segments", where);
    if (!segments.is_array())
        refuse("the record \"segments\" is not an array");
    record.segments.reserve(static_cast<qsizetype>(segments.size()));
    for (size_t i = 0; i < segments.size(); ++i)
        record.segments.push_back(decodeSegment(segments[i], i));
    return record;
}

} // namespace lodra
