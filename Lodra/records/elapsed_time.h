#pragma once
// The elapsed-time text of segments, marks and the live clock: "MM:SS" below
// an hour, "H:MM:SS" from one hour on (hours without a limit).
#include <QString>
#include <QStringView>

#include <cstdint>

namespace lodra {

// `seconds` is not negative; a negative value is written as 00:00.
QString formatElapsed(std::int64_t seconds);

// The inverse, and lenient: split at ':' dropping empty pieces, drop pieces
// that are not a plain base-10 integer (optional sign, ASCII digits, nothing
// else) or do not fit 64 bits; two numbers give a*60+b, three a*3600+b*60+c,
// any other count 0. A total that would overflow gives 0.
std::int64_t parseElapsedSeconds(QStringView text);

} // namespace lodra
