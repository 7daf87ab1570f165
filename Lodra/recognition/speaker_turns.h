#pragma once
// Cleaning up a diarizer's speaker turns before segments get their speaker
// numbers: a speaker's turns separated by a pause shorter than 1.2 s (or
// overlapping) join, then speakers are renumbered 1, 2, 3 ... in order of
// first appearance. Works on any turn type with `start`, `end` (seconds,
// double) and `speaker` (integer) members, such as the diarizer's Turn.
#include <algorithm>
#include <concepts>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace lodra {

inline constexpr double speakerMergeGapSeconds = 1.2;

template <typename T>
concept SpeakerTurn = requires(T t) {
    { t.start } -> std::convertible_to<double>;
    { t.end } -> std::convertible_to<double>;
    { t.speaker } -> std::convertible_to<std::int64_t>;
};

// Expects the turns in the diarizer's order (by start time); does not sort.
// Never longer than the input.
template <SpeakerTurn Turn>
std::vector<Turn> mergeSpeakerTurns(const std::vector<Turn>& turns)
{
    std::vector<Turn> merged;
    merged.reserve(turns.size());
    for (const Turn& turn : turns) {
        if (!merged.empty() && merged.back().speaker == turn.speaker
            && turn.start - merged.back().end < speakerMergeGapSeconds) {
            merged.back().end = std::max(merged.back().end, turn.end);
        } else {
            merged.push_back(turn);
        }
    }
    std::unordered_map<std::int64_t, std::int64_t> numbers;
    for (Turn& turn : merged) {
        const auto next = static_cast<std::int64_t>(numbers.size()) + 1;
        const auto [it, fresh] = numbers.try_emplace(static_cast<std::int64_t>(turn.speaker), next);
        turn.speaker = static_cast<decltype(turn.speaker)>(it->second);
    }
    return merged;
}

} // namespace lodra
