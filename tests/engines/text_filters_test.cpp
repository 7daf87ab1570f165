#include "Nerova/engines/text_filters.h"
#include "Nerova/engines/traditional_to_simplified_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace nerova;

namespace {

std::string utf8(char32_t cp)
{
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

TEST(SimplifiedChinese, MapsTextsOfTheTable)
{
    struct Case {
        std::string in, out;
    };
    const std::vector<Case> cases = {
        {"hello", "hello"},
        {"中文", "中文"},
        {"說話", "说话"},
        {"國語ABC", "国语ABC"},
        {"乾剝後壯櫛虧閹髮鬆隻", "干剥后壮栉亏阉发松只"},
        {"\u346E", "\U0002B748"},          // first key, value beyond the BMP
        {"\u9FD3", "\u9FD2"},              // last key
        {"壞", "坏"},
        {"坏", "坏"},                      // simplified "bad" stays
        {"薴", "苧"},
        {"苧", "苧"},                      // a value is never mapped again
        {"國\u0301", "國\u0301"},          // base + combining mark: not a key
        {"國\uFE00語", "國\uFE00语"},       // variation selector joins its base
        {"😀國😀", "😀国😀"},
        {"👨‍👩‍👧說", "👨‍👩‍👧说"},        // emoji ZWJ sequence passes through
        {"", ""},
        {"\xFF說", "\xFF說"},              // invalid UTF-8 comes back unchanged
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(simplifiedChinese(c.in), c.out);
    }
}

TEST(SimplifiedChinese, TableIsIdempotentAndWellFormed)
{
    const auto table = traditionalToSimplifiedTable();
    ASSERT_GT(table.size(), 3000u);
    EXPECT_EQ(simplifiedTableSize(), table.size());
    EXPECT_EQ(table.front().traditional, U'\u346E');
    EXPECT_EQ(table.back().traditional, U'\u9FD3');
    std::set<char32_t> keys;
    for (size_t i = 0; i < table.size(); ++i) {
        EXPECT_LE(table[i].traditional, 0xFFFFu);
        EXPECT_NE(table[i].traditional, table[i].simplified);
        if (i > 0)
            EXPECT_LT(table[i - 1].traditional, table[i].traditional);
        keys.insert(table[i].traditional);
    }
    // Every value maps to itself: simplified text is never altered.
    for (const auto& pair : table) {
        EXPECT_FALSE(keys.contains(pair.simplified)) << static_cast<unsigned>(pair.simplified);
        const std::string value = utf8(pair.simplified);
        EXPECT_EQ(simplifiedChinese(value), value);
        EXPECT_EQ(simplifiedChinese(utf8(pair.traditional)), value);
    }
    EXPECT_EQ(simplifiedCharacter("國"), "国");
    EXPECT_EQ(simplifiedCharacter("国"), "");
    EXPECT_EQ(simplifiedCharacter("國語"), "");
}

TEST(CollapseRepetitions, Table)
{
    struct Case {
        std::string in, out;
    };
    const std::vector<Case> cases = {
        {"哈哈哈哈哈哈", "哈哈哈哈哈哈"},         // fewer than 8 characters
        {"哈哈哈哈哈哈哈哈", "哈哈"},
        {"哈哈哈哈哈好好好", "哈哈哈哈哈好好好"}, // 5 and 3 copies do not qualify
        {"好的好的好的好的", "好的好的"},
        {"好的好的好的吗呢", "好的好的好的吗呢"},
        {"abababababab", "abab"},
        {"aaaaaaaaaaaa", "aa"},                  // a, aa, aaa tie: the shortest wins
        {"我我我我我我你好", "我我你好"},
        {"谢谢大家谢谢大家谢谢大家谢谢大家。", "谢谢大家谢谢大家。"},
        {"the end the end the end the end ", "the end the end "},
        // Numbers are not repetitions.
        {"100000000", "100000000"},
        {"1000000元", "1000000元"},
        {"共计１１１１１１１１元", "共计１１１１１１１１元"}, // full-width digits
        {"12121212121212", "12121212121212"},
        {"哈1哈1哈1哈1", "哈1哈1"},               // mixed units still collapse
        // Characters, not bytes or code points.
        {"😀😀😀😀😀😀😀😀", "😀😀"},
        {"e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301", "e\u0301e\u0301"},
        {"e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e", "e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e"},
        {"👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽", "👍🏽👍🏽"},
        {"", ""},
        {"\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(collapseRepetitions(c.in), c.out);
    }
}

TEST(CollapseRepetitions, LongLoopStaysBounded)
{
    std::string loop;
    for (int i = 0; i < 2000; ++i)
        loop += "嗯";
    EXPECT_EQ(collapseRepetitions("开始" + loop + "结束"), "开始嗯嗯结束");
}

} // namespace
