#include "Lodra/records/elapsed_time.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace lodra {
namespace {

std::optional<std::int64_t> parsePiece(QStringView piece)
{
    qsizetype i = 0;
    bool negative = false;
    if (!piece.isEmpty() && (piece[0] == u'+' || piece[0] == u'-')) {
        negative = piece[0] == u'-';
        ++i;
    }
    if (i == piece.size())
        return std::nullopt;
    // Accumulate negatively so that INT64_MIN fits.
    std::int64_t value = 0;
    for (; i < piece.size(); ++i) {
        const char16_t c = piece[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        if (__builtin_mul_overflow(value, 10, &value) || __builtin_sub_overflow(value, c - u'0', &value))
            return std::nullopt;
    }
    if (!negative) {
        if (value == std::numeric_limits<std::int64_t>::min())
            return std::nullopt;
        value = -value;
    }
    return value;
}

// Far past any recording, and well inside 64 bits.
constexpr double longestSeconds = 1e12;

} // namespace

std::int64_t roundedSeconds(double seconds)
{
    if (!(seconds > 0)) // negative, zero or NaN
        return 0;
    return static_cast<std::int64_t>(std::round(std::min(seconds, longestSeconds)));
}

std::int64_t secondOf(double seconds)
{
    if (!(seconds > 0))
        return 0;
    return static_cast<std::int64_t>(std::trunc(std::min(seconds, longestSeconds)));
}

std::int64_t roundedSeconds(std::int64_t samples, int rate)
{
    if (samples <= 0 || rate <= 0)
        return 0;
    return roundedSeconds(static_cast<double>(samples) / rate);
}

QString formatElapsed(std::int64_t seconds)
{
    if (seconds < 0)
        seconds = 0;
    const std::int64_t h = seconds / 3600;
    const std::int64_t m = seconds % 3600 / 60;
    const std::int64_t s = seconds % 60;
    if (h == 0)
        return QString::asprintf("%02lld:%02lld", static_cast<long long>(m), static_cast<long long>(s));
    return QString::asprintf("%lld:%02lld:%02lld", static_cast<long long>(h), static_cast<long long>(m),
        static_cast<long long>(s));
}

std::int64_t parseElapsedSeconds(QStringView text)
{
    std::vector<std::int64_t> numbers;
    for (QStringView piece : text.tokenize(u':', Qt::SkipEmptyParts)) {
        if (const auto n = parsePiece(piece))
            numbers.push_back(*n);
        if (numbers.size() > 3)
            return 0;
    }
    std::int64_t total = 0;
    auto add = [&](std::int64_t value, std::int64_t unit) {
        std::int64_t part = 0;
        return !__builtin_mul_overflow(value, unit, &part) && !__builtin_add_overflow(total, part, &total);
    };
    if (numbers.size() == 2) {
        if (!add(numbers[0], 60) || !add(numbers[1], 1))
            return 0;
        return total;
    }
    if (numbers.size() == 3) {
        if (!add(numbers[0], 3600) || !add(numbers[1], 60) || !add(numbers[2], 1))
            return 0;
        return total;
    }
    return 0;
}

QString elapsedLabel(double seconds)
{
    return formatElapsed(secondOf(seconds));
}

void keepSegmentsWithin(TranscriptRecord& record)
{
    const std::int64_t end = std::max<std::int64_t>(record.duration, 0);
    for (auto& segment : record.segments) {
        if (parseElapsedSeconds(segment.time) > end)
            segment.time = formatElapsed(end);
    }
}

} // namespace lodra
