#include "Lodra/recognition/speaker_turns.h"

#include <gtest/gtest.h>

using namespace lodra;

namespace {

struct Turn {
    double start;
    double end;
    std::int64_t speaker;
    friend bool operator==(const Turn&, const Turn&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Turn& t)
    {
        return os << "(" << t.start << "-" << t.end << ", " << t.speaker << ")";
    }
};

// The diarizer reports a 32-bit index; the template takes that too.
struct NarrowTurn {
    double start, end;
    int speaker;
};

} // namespace

TEST(SpeakerTurns, MergesShortPausesAndNumbersInOrderOfAppearance)
{
    struct Case {
        const char* name;
        std::vector<Turn> in, out;
    };
    const Case cases[] = {
        {"join, other speaker, apart again",
            {{0, 2, 5}, {2.5, 4, 5}, {4.1, 6, 3}, {6, 9, 5}},
            {{0, 4, 1}, {4.1, 6, 2}, {6, 9, 1}}},
        {"a gap of exactly 1.2 stays apart", {{0, 0.5, 0}, {1.7, 3, 0}}, {{0, 0.5, 1}, {1.7, 3, 1}}},
        {"a gap just under joins", {{0, 0.5, 0}, {1.6, 3, 0}}, {{0, 3, 1}}},
        {"overlap joins, end stays the larger", {{0, 5, 1}, {1, 3, 1}}, {{0, 5, 1}}},
        {"first appearance order", {{0, 1, 7}, {2, 3, 2}, {4, 5, 7}, {6, 7, 9}},
            {{0, 1, 1}, {2, 3, 2}, {4, 5, 1}, {6, 7, 3}}},
        {"single turn", {{3, 4, 42}}, {{3, 4, 1}}},
        {"empty", {}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mergeSpeakerTurns(c.in), c.out) << c.name;

    const auto narrow = mergeSpeakerTurns(std::vector<NarrowTurn>{{0, 1, 4}, {1.5, 2, 4}, {3, 4, 0}});
    ASSERT_EQ(narrow.size(), 2u);
    EXPECT_EQ(narrow[1].speaker, 2);
    EXPECT_EQ(narrow[0].end, 2);
}
