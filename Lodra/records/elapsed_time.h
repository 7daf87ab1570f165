#pragma once
// Times in whole seconds, as every screen, record and export shows them.
//
// Two rules, one for each kind of time:
// - a length (a record's duration, the player's times) is rounded to the
//   nearest second, halves away from zero: roundedSeconds;
// - a moment within a recording (where a segment or a mark begins, the live
//   clock) is the second it falls in, truncated: secondOf.
// A moment is never later than the length it lies in, so its second is never
// past the rounded length.
//
// The elapsed-time text of segments, marks, the live clock and the player:
// "MM:SS" below an hour, "H:MM:SS" from one hour on (hours without a limit).
#include "Lodra/records/transcript_record.h"

#include <QString>
#include <QStringView>

#include <cstdint>

namespace lodra {

// A length to whole seconds: the nearest, halves away from zero. Negative,
// NaN and infinite lengths give 0; lengths past 10^12 s are held there.
std::int64_t roundedSeconds(double seconds);
// The second a moment falls in: truncated, never negative (NaN gives 0);
// held at 10^12 s as lengths are.
std::int64_t secondOf(double seconds);
// `samples` at `rate` per second as a length in whole seconds (roundedSeconds).
std::int64_t roundedSeconds(std::int64_t samples, int rate);

// `seconds` is not negative; a negative value is written as 00:00.
QString formatElapsed(std::int64_t seconds);

// The inverse, and lenient: split at ':' dropping empty pieces, drop pieces
// that are not a plain base-10 integer (optional sign, ASCII digits, nothing
// else) or do not fit 64 bits; two numbers give a*60+b, three a*3600+b*60+c,
// any other count 0. A total that would overflow gives 0.
std::int64_t parseElapsedSeconds(QStringView text);

// The elapsed-time text of a moment `seconds` into a recording (secondOf).
QString elapsedLabel(double seconds);

// Every segment of `record` lies within it: a segment time past its duration
// becomes the duration's. Only a recognizer's or a clock's slip makes one
// (a time that does not parse counts as 0 and is kept as it is).
void keepSegmentsWithin(TranscriptRecord& record);

} // namespace lodra
