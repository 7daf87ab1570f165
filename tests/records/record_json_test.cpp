#include "Lodra/records/record_json.h"
#include "record_test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <functional>
#include <sstream>

using namespace lodra;
using namespace lodra::test;
using nlohmann::json;

namespace {

std::string readFile(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TranscriptRecord goldenRecord()
{
    TranscriptRecord r;
    r.id = QUuid(QStringLiteral("{3f2504e0-4f89-41d3-9a0c-0305e82c3301}"));
    r.title = QStringLiteral("周会 Weekly / notes");
    r.date = utc(2024, 3, 15, 6, 5, 9);
    r.duration = 3723;
    r.modelName = QStringLiteral("SenseVoice Small");
    r.origin = RecordOrigin::live;
    r.audioFile = QStringLiteral("3F2504E0-4F89-41D3-9A0C-0305E82C3301.m4a");
    r.sourceBookmark = makeSourceBookmark(QStringLiteral("/home/user/Music/周会.m4a"));
    r.segments = {
        seg("00:00", QStringLiteral("大家好，我们开始吧。"), 1),
        seg("00:04", QStringLiteral("Hello \"team\"\nsecond line, café 👋"), 2),
        seg("1:02:03", ""),
    };
    return r;
}

json validRecordJson()
{
    return json::parse(R"({
      "id": "3F2504E0-4F89-41D3-9A0C-0305E82C3301", "title": "t", "date": "2024-03-15T06:05:09Z",
      "duration": 5, "modelName": "m", "segments": [{"time": "00:00", "text": "a", "speaker": 1}]
    })");
}

} // namespace

TEST(RecordJson, GoldenFilePinsTheFormat)
{
    const std::string golden = readFile(appTestData("golden_record.json"));
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(encodeRecord(goldenRecord()), golden);
    EXPECT_EQ(decodeRecord(golden), goldenRecord());
}

TEST(RecordJson, RoundTripsEveryShapeOfRecord)
{
    TranscriptRecord bare = makeRecord("bare", utc(2023, 12, 31, 23, 59, 59), std::nullopt);
    TranscriptRecord dictation = makeRecord("d", utc(2024, 2, 29, 0, 0, 0), RecordOrigin::dictation,
        {seg("00:01", QStringLiteral("只有文字"))});
    TranscriptRecord file = makeRecord("f", utc(1999, 1, 1), RecordOrigin::file,
        {seg("00:00", "x", 7), seg("59:59", "y", std::int64_t{1} << 40)});
    file.sourceBookmark = QByteArray("\x00\xff\x10 binary", 10);
    file.duration = std::numeric_limits<std::int64_t>::max();
    for (const auto& r : {bare, dictation, file}) {
        const std::string text = encodeRecord(r);
        EXPECT_EQ(decodeRecord(text), r) << text;
    }

    // Optional members that are not set are left out, never null.
    const json written = json::parse(encodeRecord(bare));
    for (const char* key : {"origin", "audioFile", "sourceBookmark"})
        EXPECT_FALSE(written.contains(key)) << key;
    EXPECT_EQ(written["segments"], json::array());
    EXPECT_EQ(bare.charCount(), 0);
    const json withSpeaker = json::parse(encodeRecord(file));
    EXPECT_EQ(withSpeaker["segments"][0]["speaker"], 7);
    EXPECT_FALSE(json::parse(encodeRecord(dictation))["segments"][0].contains("speaker"));
}

TEST(RecordJson, WritesWholeSecondsAndUpperCaseIds)
{
    TranscriptRecord r = makeRecord("ms", utc(2024, 3, 15, 6, 5, 9, 750));
    r.id = QUuid(QStringLiteral("{aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee}"));
    const json written = json::parse(encodeRecord(r));
    EXPECT_EQ(written["date"], "2024-03-15T06:05:09Z");
    EXPECT_EQ(written["id"], "AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");

    // The fraction is gone after reading back, so the records differ.
    const TranscriptRecord back = decodeRecord(encodeRecord(r));
    EXPECT_NE(back, r);
    EXPECT_EQ(back.date, utc(2024, 3, 15, 6, 5, 9));

    // A lower-case id reads as the same UUID.
    json lower = written;
    lower["id"] = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";
    EXPECT_EQ(decodeRecord(lower.dump()).id, r.id);

    // Dates before 1970 drop their fraction downwards too.
    EXPECT_EQ(formatIsoDate(utc(1969, 12, 31, 23, 59, 59, 500)), "1969-12-31T23:59:59Z");
}

TEST(RecordJson, AcceptsWhatAReaderShouldTolerate)
{
    struct Case {
        const char* name;
        std::function<void(json&)> change;
        std::function<void(const TranscriptRecord&)> check;
    };
    const Case cases[] = {
        {"extra members", [](json& j) { j["future"] = 1; j["segments"][0]["confidence"] = 0.5; }, {}},
        {"nested extra members", [](json& j) {
             j["a"] = json::parse(R"({"segments": [{"x": [1, {"title": 2}]}], "id": null})");
             j["segments"][0]["words"] = json::parse(R"([{"text": 5}, [], {}])"); },
            [](const TranscriptRecord& r) {
                EXPECT_EQ(r.title, "t"); ASSERT_EQ(r.segments.size(), 1); EXPECT_EQ(r.segments[0].text, "a"); }},
        {"null optionals", [](json& j) {
             j["origin"] = nullptr; j["audioFile"] = nullptr; j["sourceBookmark"] = nullptr;
             j["segments"][0]["speaker"] = nullptr; },
            [](const TranscriptRecord& r) {
                EXPECT_FALSE(r.origin); EXPECT_FALSE(r.audioFile); EXPECT_FALSE(r.sourceBookmark);
                EXPECT_FALSE(r.segments[0].speaker); }},
        {"no origin", [](json&) {}, [](const TranscriptRecord& r) { EXPECT_FALSE(r.origin); }},
        {"each origin", [](json& j) { j["origin"] = "dictation"; },
            [](const TranscriptRecord& r) { EXPECT_EQ(r.origin, RecordOrigin::dictation); }},
        {"empty bookmark", [](json& j) { j["sourceBookmark"] = ""; },
            [](const TranscriptRecord& r) { EXPECT_EQ(r.sourceBookmark, QByteArray()); }},
        {"padded bookmark", [](json& j) { j["sourceBookmark"] = "YQ=="; },
            [](const TranscriptRecord& r) { EXPECT_EQ(r.sourceBookmark, QByteArray("a")); }},
        {"leap day", [](json& j) { j["date"] = "2000-02-29T23:59:59Z"; },
            [](const TranscriptRecord& r) { EXPECT_EQ(r.date, utc(2000, 2, 29, 23, 59, 59)); }},
        {"empty segments", [](json& j) { j["segments"] = json::array(); },
            [](const TranscriptRecord& r) { EXPECT_TRUE(r.segments.isEmpty()); }},
        {"escaped text", [](json& j) { j["segments"][0]["text"] = "caf\u00e9 \\/ \t"; },
            [](const TranscriptRecord& r) { EXPECT_EQ(r.segments[0].text, QStringLiteral("café \\/ \t")); }},
    };
    for (const auto& c : cases) {
        json j = validRecordJson();
        c.change(j);
        try {
            const TranscriptRecord r = decodeRecord(j.dump(4));
            if (c.check)
                c.check(r);
        } catch (const RecordFormatError& e) {
            ADD_FAILURE() << c.name << ": refused: " << e.what();
        }
    }
}

TEST(RecordJson, RefusesTheWholeRecordOnAnyBadMember)
{
    auto drop = [](const char* key) { return [key](json& j) { j.erase(key); }; };
    auto set = [](const char* key, json v) { return [key, v](json& j) { j[key] = v; }; };
    auto setSeg = [](const char* key, json v) { return [key, v](json& j) { j["segments"][1][key] = v; }; };
    auto addSecond = [](json& j) { j["segments"].push_back({{"time", "00:02"}, {"text", "b"}}); };
    struct Case {
        const char* name;
        std::function<void(json&)> change;
    };
    const Case cases[] = {
        {"no id", drop("id")}, {"no title", drop("title")}, {"no date", drop("date")},
        {"no duration", drop("duration")}, {"no modelName", drop("modelName")},
        {"no segments", drop("segments")},
        {"null title", set("title", nullptr)},
        {"numeric title", set("title", 5)},
        {"string duration", set("duration", "5")},
        {"fractional duration", set("duration", 1.5)},
        {"huge duration", set("duration", std::numeric_limits<std::uint64_t>::max())},
        {"segments object", set("segments", json::object())},
        {"braced id", set("id", "{3F2504E0-4F89-41D3-9A0C-0305E82C3301}")},
        {"short id", set("id", "3F2504E0-4F89-41D3-9A0C-0305E82C330")},
        {"id without hyphens", set("id", "3F2504E04F8941D39A0C0305E82C33010000")},
        {"id with non-hex", set("id", "3F2504E0-4F89-41D3-9A0C-0305E82C330G")},
        {"date with fraction", set("date", "2024-03-15T06:05:09.500Z")},
        {"date with offset", set("date", "2024-03-15T06:05:09+08:00")},
        {"date without zone", set("date", "2024-03-15T06:05:09")},
        {"date lower-case z", set("date", "2024-03-15t06:05:09z")},
        {"date only", set("date", "2024-03-15")},
        {"impossible day", set("date", "2023-02-29T00:00:00Z")},
        {"hour 24", set("date", "2024-03-15T24:00:00Z")},
        {"date as number", set("date", 1710482709)},
        {"capitalised origin", set("origin", "Live")},
        {"unknown origin", set("origin", "meeting")},
        {"numeric origin", set("origin", 1)},
        {"numeric audioFile", set("audioFile", 3)},
        {"bookmark not Base64", set("sourceBookmark", "not base64!")},
        {"bookmark unpadded", set("sourceBookmark", "YQ")},
        {"bookmark with line break", set("sourceBookmark", "YWJj\nZGVm")},
        {"bookmark pad inside", set("sourceBookmark", "Y=Q=")},
        {"segment without time", [=](json& j) { addSecond(j); j["segments"][1].erase("time"); }},
        {"segment without text", [=](json& j) { addSecond(j); j["segments"][1].erase("text"); }},
        {"speaker as text", [=](json& j) { addSecond(j); setSeg("speaker", "2")(j); }},
        {"speaker fractional", [=](json& j) { addSecond(j); setSeg("speaker", 2.5)(j); }},
        {"segment not object", [](json& j) { j["segments"].push_back("00:00 hi"); }},
        {"segment is an array", [](json& j) { j["segments"].push_back(json::array()); }},
    };
    for (const auto& c : cases) {
        json j = validRecordJson();
        c.change(j);
        EXPECT_THROW(decodeRecord(j.dump()), RecordFormatError) << c.name;
    }
    for (const char* text : {"", "[]", "null", "{", "{\"id\": \"3F2504E0-4F89-41D3-9A0C-0305E82C3301\",",
             "\xff\xfe{}"}) {
        EXPECT_THROW(decodeRecord(text), RecordFormatError) << text;
    }
    // A valid record followed by anything, or with a broken UTF-8 string.
    const std::string valid = validRecordJson().dump();
    std::string badUtf8 = valid;
    badUtf8.replace(badUtf8.find("\"t\""), 3, "\"\xc3\x28\"");
    for (const std::string& text : {valid + " x", valid + valid, valid + "]", badUtf8}) {
        EXPECT_THROW(decodeRecord(text), RecordFormatError) << text;
    }
}

TEST(RecordJson, CharCountCountsWhatAReaderSees)
{
    TranscriptRecord r = makeRecord("c", utc(2024, 1, 1), RecordOrigin::live,
        {seg("00:00", QStringLiteral("e\u0301")), // e + combining acute
            seg("00:01", QStringLiteral("👨‍👩‍👧")), // one ZWJ family
            seg("00:02", QStringLiteral("你好 ok")), seg("00:03", "\r\n")});
    EXPECT_EQ(r.charCount(), 1 + 1 + 5 + 1);
}
