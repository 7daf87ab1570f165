#include "Nerova/core/utf8.h"

#include <gtest/gtest.h>

using namespace nerova::utf8;

TEST(Utf8, FirstAndLastCodePoints)
{
    struct Case {
        const char* text;
        char32_t first, last;
    } cases[] = {
        {"", 0, 0},
        {"abc", U'a', U'c'},
        {"你好", U'你', U'好'},
        {"a😀", U'a', U'😀'},
        {"\xE4\xBD", 0, 0}, // truncated sequence
    };
    for (const auto& c : cases) {
        EXPECT_EQ(firstCodePoint(c.text), c.first) << c.text;
        EXPECT_EQ(lastCodePoint(c.text), c.last) << c.text;
    }
}

TEST(Utf8, CJKClassification)
{
    for (char32_t cp : {U'你', U'。', U'カ', U'한', U'，', U'𠀀'})
        EXPECT_TRUE(isCJK(cp)) << static_cast<unsigned>(cp);
    for (char32_t cp : {U'a', U'1', U' ', U'é', U'😀', U'.'})
        EXPECT_FALSE(isCJK(cp)) << static_cast<unsigned>(cp);
}
