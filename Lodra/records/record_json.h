#pragma once
// The file form of a transcript record: one JSON object, UTF-8, members sorted
// by key, two-space indentation, optional members left out (never null).
//
//   "id"        upper-case UUID text (read in either case)
//   "date"      "YYYY-MM-DDTHH:MM:SSZ", UTC, whole seconds
//   "sourceBookmark"  standard Base64 with padding
//
// Reading is strict: a missing or mistyped required member, a malformed id,
// date, origin or bookmark, or a bad segment rejects the whole record.
// Unknown members are ignored; null counts as absent for optional members.
#include "Lodra/records/transcript_record.h"

#include <stdexcept>
#include <string>
#include <string_view>

namespace lodra {

// Why a record file was refused; what() names the member and the fault.
class RecordFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Never fails: a fraction of a second in `date` is dropped.
std::string encodeRecord(const TranscriptRecord& record);

// Throws RecordFormatError.
TranscriptRecord decodeRecord(std::string_view json);

// Where decodeRecord can put segments instead of the record: a caller that
// keeps them in another form never holds a whole record's twice. Called on
// the decoding thread, in file order.
class SegmentSink {
public:
    virtual ~SegmentSink() = default;
    // A "segments" list starts: drop what came before (a file that names
    // "segments" twice keeps the last list, as the record form does).
    virtual void restart() = 0;
    virtual void add(TranscriptRecord::Segment& segment) = 0;
};

// The same, but the segments go to `sink` as they are read and the record
// returned has none. A refused record may have handed over some segments
// before the throw.
TranscriptRecord decodeRecord(std::string_view json, SegmentSink& sink);

// The date forms on their own. parseIsoDate gives an invalid QDateTime for
// anything but the exact "YYYY-MM-DDTHH:MM:SSZ" form of a real date.
std::string formatIsoDate(const QDateTime& date);
QDateTime parseIsoDate(std::string_view text);

// Canonical UUID text (8-4-4-4-12, upper case); parsing accepts either case
// and nothing else (no braces, no spaces).
std::string uuidText(const QUuid& id);
std::optional<QUuid> parseUuidText(std::string_view text);

} // namespace lodra
