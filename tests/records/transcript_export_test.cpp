#include "Lodra/records/elapsed_time.h"
#include "Lodra/records/transcript_export.h"
#include "record_test_support.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace lodra;
using namespace lodra::test;
namespace fs = std::filesystem;

namespace {

RecordTexts englishTexts()
{
    RecordTexts t;
    t.language = RecordTexts::Language::en;
    t.spName = [](std::int64_t n) { return QStringLiteral("Speaker %1").arg(n); };
    return t;
}

TranscriptRecord withSegments(QList<TranscriptRecord::Segment> segments, std::int64_t duration)
{
    TranscriptRecord r = makeRecord("Meeting", utc(2024, 1, 1), RecordOrigin::live, std::move(segments));
    r.duration = duration;
    return r;
}

} // namespace

TEST(ElapsedTime, FormatsAndParsesBothWays)
{
    const std::pair<std::int64_t, const char*> formatted[] = {
        {0, "00:00"}, {5, "00:05"}, {75, "01:15"}, {754, "12:34"}, {3599, "59:59"}, {3600, "1:00:00"},
        {3723, "1:02:03"}, {3725, "1:02:05"}, {36000, "10:00:00"}, {360000, "100:00:00"}, {-5, "00:00"},
    };
    for (const auto& [s, text] : formatted) {
        EXPECT_EQ(formatElapsed(s), text) << s;
        if (s >= 0) {
            EXPECT_EQ(parseElapsedSeconds(formatElapsed(s)), s) << s;
        }
    }

    const std::pair<const char*, std::int64_t> parsed[] = {
        {"12:34", 754}, {"1:02:03", 3723}, {"00:05", 5}, {"5", 0}, {"", 0}, {"1:2:3:4", 0},
        {"a:05", 0}, {"1::5", 65}, {"+1:05", 65}, {" 1:05", 0}, {"1:05 ", 0}, {"-1:05", -55},
        {":::", 0}, {"1:+", 0}, {"１:05", 0}, // full-width digits are not ASCII digits
        {"99999999999999999999:00", 0}, // a piece that does not fit is dropped
        {"9223372036854775807:00", 0}, // the total would overflow
        {"-9223372036854775808:0:0", 0},
    };
    for (const auto& [text, s] : parsed)
        EXPECT_EQ(parseElapsedSeconds(QString::fromUtf8(text)), s) << text;
}

TEST(TranscriptExport, PlainTextAndSrt)
{
    const RecordTexts texts = englishTexts();
    const auto record = withSegments({seg("00:00", "Hello", 1), seg("00:04", "World")}, 60);
    EXPECT_EQ(exportText(record, texts), QStringLiteral("[00:00] Speaker 1：Hello\n\n[00:04] World"));
    EXPECT_EQ(srtText(record, texts),
        QStringLiteral("1\n00:00:00,000 --> 00:00:04,000\nSpeaker 1：Hello\n\n"
                       "2\n00:00:04,000 --> 00:00:12,000\nWorld"));

    struct Case {
        const char* name;
        QList<TranscriptRecord::Segment> segments;
        std::int64_t duration;
        const char* srt;
    };
    constexpr std::int64_t longRecord = 400'000; // longer than every cue below
    const Case cases[] = {
        {"one segment lasts 8 s", {seg("00:10", "a")}, longRecord, "1\n00:00:10,000 --> 00:00:18,000\na"},
        {"same times", {seg("00:03", "a"), seg("00:03", "b")}, longRecord,
            "1\n00:00:03,000 --> 00:00:03,000\na\n\n2\n00:00:03,000 --> 00:00:11,000\nb"},
        {"an hour", {seg("1:00:00", "a")}, longRecord, "1\n01:00:00,000 --> 01:00:08,000\na"},
        {"unparseable", {seg("soon", "a")}, longRecord, "1\n00:00:00,000 --> 00:00:08,000\na"},
        {"hundred hours", {seg("100:00:00", "a")}, longRecord, "1\n100:00:00,000 --> 100:00:08,000\na"},
        {"hand-edited negative", {seg("-1:00", "a")}, longRecord, "1\n00:00:00,000 --> 00:00:00,000\na"},
        {"next starts earlier", {seg("00:30", "a"), seg("00:10", "b")}, longRecord,
            "1\n00:00:30,000 --> 00:00:38,000\na\n\n2\n00:00:10,000 --> 00:00:18,000\nb"},
        {"no segments", {}, longRecord, ""},
        // The media ends with the record: an 11 s file's last cue ends at 11 s.
        {"last cue ends with the media", {seg("00:00", "a"), seg("00:08", "b")}, 11,
            "1\n00:00:00,000 --> 00:00:08,000\na\n\n2\n00:00:08,000 --> 00:00:11,000\nb"},
        {"words in the last second", {seg("00:11", "a")}, 11, "1\n00:00:11,000 --> 00:00:12,000\na"},
        {"under a second", {seg("00:00", "a")}, 0, "1\n00:00:00,000 --> 00:00:01,000\na"},
        {"a next segment past the end", {seg("00:02", "a"), seg("00:30", "b")}, 10,
            "1\n00:00:02,000 --> 00:00:10,000\na\n\n2\n00:00:30,000 --> 00:00:31,000\nb"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(srtText(withSegments(c.segments, c.duration), texts), QString::fromUtf8(c.srt)) << c.name;
    EXPECT_EQ(exportText(withSegments({}, 0), texts), "");
}

TEST(TranscriptExport, ProposedNamesCannotLeaveTheChosenFolder)
{
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"Meeting", ".txt", "Meeting.txt"},
        {"Meeting", ".srt", "Meeting.srt"},
        {"周会 14:05", ".txt", "周会 14:05.txt"},
        {"../../etc/passwd", ".txt", "..-..-etc-passwd.txt"},
        {"a\\b", ".srt", "a-b.srt"},
        {"", ".txt", "Transcript.txt"},
        {"..", ".srt", "Transcript.srt"},
        {"\xE2\x80\xAEtxt.exe", ".txt", "txt.exe.txt"}, // U+202E would show it as "exe.txt"
        {"a\xE2\x81\xA6" "b\xE2\x80\x8F\xD8\x9C" "c\xE2\x81\xA9", ".txt", "abc.txt"},
        {"line one\nline two\tend\r", ".txt", "line one line two end.txt"},
        {" \n\x7F\xC2\x85 ", ".srt", "Transcript.srt"},
        {"\xE2\x80\xAE..", ".srt", "Transcript.srt"},
    };
    for (const auto& [title, ext, name] : cases)
        EXPECT_EQ(proposedExportName(QString::fromUtf8(title), ext), QString::fromUtf8(name)) << title;
}

TEST(TranscriptExport, LongNamesAreCutBetweenCharactersToFitAFileName)
{
    struct Case {
        QString title;
        QString expectedStart; // of the name as cut
    };
    const QString cjk = QString(300, QChar(0x5468));                     // 周: 3 bytes each
    const QString emoji = QString::fromUtf8("\xF0\x9F\x91\x8D").repeated(100); // 4 bytes, a surrogate pair
    const QString accented = QString::fromUtf8("e\xCC\x81").repeated(120); // e + combining acute: 3 bytes
    for (const QString& title : {cjk, emoji, accented, QString(400, u'a')}) {
        SCOPED_TRACE(title.left(4).toStdString());
        const QString name = proposedExportName(title, QStringLiteral(".srt"));
        const QByteArray bytes = name.toUtf8();
        EXPECT_LE(bytes.size(), 255);
        EXPECT_GE(bytes.size(), 255 - 4 - 3) << "cut no shorter than it must be";
        EXPECT_TRUE(name.endsWith(QStringLiteral(".srt")));
        const QString stem = name.chopped(4);
        EXPECT_TRUE(title.startsWith(stem));
        EXPECT_EQ(QString::fromUtf8(bytes), name) << "valid UTF-8";
        EXPECT_FALSE(stem.back().isHighSurrogate());
        EXPECT_NE(stem.back(), QChar(u'e')) << "an accent is not cut from its letter";
    }

    // A title that fills a name to the last byte is kept whole and written.
    TempDir tmp;
    const QString longest = QString(251, u'x');
    const QString name = proposedExportName(longest, QStringLiteral(".txt"));
    ASSERT_EQ(name.toUtf8().size(), 255);
    EXPECT_EQ(name, longest + QStringLiteral(".txt"));
    EXPECT_FALSE(writeExportFile(tmp / name.toStdString(), QStringLiteral("x")));
    EXPECT_TRUE(fs::exists(tmp / name.toStdString()));
}

TEST(TranscriptExport, WritesUtf8AndReportsFailures)
{
    TempDir tmp;
    const fs::path target = tmp / "Meeting.txt";
    std::ofstream(target) << "an older, longer export that must disappear";
    EXPECT_FALSE(writeExportFile(target, QStringLiteral("[00:00] 你好")));
    std::ifstream in(target, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_EQ(s.str(), "[00:00] 你好");

    EXPECT_TRUE(writeExportFile(tmp / "missing/Meeting.txt", "x"));
    fs::create_directory(tmp / "taken.srt");
    EXPECT_TRUE(writeExportFile(tmp / "taken.srt", "x"));
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 2);
}
