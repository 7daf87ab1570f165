// JSON from files and the network is read with a bounded depth: a document
// nested past it is refused while it is read, before memory or the stack
// can run out on it.
#include "Nerova/core/json_parse.h"
#include "support/peak_memory.h"

#include <gtest/gtest.h>

using nerova::parseJson;
using nlohmann::json;

namespace {

std::string nested(std::size_t depth, char open = '[', char close = ']')
{
    return std::string(depth, open) + std::string(depth, close);
}

} // namespace

TEST(ParseJson, DocumentsWithinTheDepthAreReadAndDeeperOnesRefusedWithTheReason)
{
    struct Case {
        const char* name;
        std::string text;
        const char* why; // empty: read
    };
    std::string objects;
    for (std::size_t i = 0; i < nerova::maxJsonDepth; ++i)
        objects += "{\"a\":";
    objects += "1" + std::string(nerova::maxJsonDepth, '}');
    const std::vector<Case> cases{
        {"arrays at the limit", nested(nerova::maxJsonDepth), ""},
        {"objects at the limit", objects, ""},
        {"one array more", nested(nerova::maxJsonDepth + 1), "nested deeper than 64 levels"},
        {"one object more", "{\"b\":" + objects + "}", "nested deeper than 64 levels"},
        {"45,000 levels", nested(45'000), "nested deeper than 64 levels"},
        {"not JSON", "{\"a\": ", "parse error"},
        {"two documents", "{} {}", "parse error"},
        {"empty", "", "parse error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        const json document = parseJson(c.text, &why);
        if (*c.why == '\0') {
            EXPECT_FALSE(document.is_discarded()) << why;
            EXPECT_EQ(document.dump(), json::parse(c.text).dump());
        } else {
            EXPECT_TRUE(document.is_discarded());
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
        }
    }
}

TEST(ParseJson, ThirtyMillionLevelsCostNoMoreThanTheirText)
{
    const std::string text(30'000'000, '[');
    json document;
    const auto growth = lodra::test::peakGrowth([&] { document = parseJson(text); });
    EXPECT_TRUE(document.is_discarded());
    if (growth)
        EXPECT_LT(*growth, 16L << 20);
}
