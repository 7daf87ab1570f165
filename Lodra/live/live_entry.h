#pragma once
// Rows of the live screen's transcript: final segments and the user's marks.
#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <variant>

namespace lodra {

// One final segment on the live screen.
struct TranscriptSegment {
    QUuid id;
    QString time; // elapsed-time text of the session when it arrived
    std::optional<std::int64_t> speaker;
    QString text;

    friend bool operator==(const TranscriptSegment&, const TranscriptSegment&) = default;
};

// A mark the user placed: numbered 1, 2, ... within the session.
struct LiveMark {
    std::int64_t n = 0;
    QString time;
    QUuid id;

    friend bool operator==(const LiveMark&, const LiveMark&) = default;
};

// Exactly one of a segment or a mark. A segment never equals a mark, even
// with the same id (std::variant compares the alternative first).
using LiveEntry = std::variant<TranscriptSegment, LiveMark>;

// The identity a list uses to tell rows apart.
inline QUuid liveEntryId(const LiveEntry& entry)
{
    return std::visit([](const auto& e) { return e.id; }, entry);
}

} // namespace lodra
