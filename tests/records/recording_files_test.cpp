#include "Lodra/records/recording_files.h"
#include "Lodra/records/transcript_record.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace lodra;
using namespace lodra::test;
namespace fs = std::filesystem;

TEST(RecordingFiles, OnlyBareNamesInsideTheFolderResolve)
{
    const fs::path folder = "/data/Lodra/Audio";
    for (const char* good : {"3F2504E0-4F89-41D3-9A0C-0305E82C3301.m4a", ".hidden.m4a", "名字 1.m4a", "..."}) {
        const auto path = resolveRecordingFile(folder, QString::fromUtf8(good));
        ASSERT_TRUE(path) << good;
        EXPECT_EQ(path->parent_path(), folder) << good;
    }
    const QString hostile[] = {"", ".", "..", "../victim.m4a", "/etc/passwd", "sub/x.m4a", "x/", "..\\x",
        QString("a") + QChar(0) + "b"};
    for (const auto& name : hostile)
        EXPECT_FALSE(resolveRecordingFile(folder, name)) << name.toStdString();
}

TEST(RecordingFiles, DeletingARecordNeverDeletesOutsideTheFolder)
{
    TempDir tmp;
    const fs::path audio = tmp / "Audio";
    fs::create_directory(audio);
    std::ofstream(tmp / "victim.txt") << "keep";
    std::ofstream(audio / "rec.m4a") << "audio";

    EXPECT_FALSE(deleteRecordingAudio(audio, QStringLiteral("../victim.txt")));
    EXPECT_FALSE(deleteRecordingAudio(audio, QString::fromStdString((tmp / "victim.txt").string())));
    EXPECT_FALSE(deleteRecordingAudio(audio, std::nullopt));
    EXPECT_TRUE(fs::exists(tmp / "victim.txt"));

    EXPECT_FALSE(deleteRecordingAudio(audio, QStringLiteral("rec.m4a")));
    EXPECT_FALSE(fs::exists(audio / "rec.m4a"));
    EXPECT_FALSE(deleteRecordingAudio(audio, QStringLiteral("rec.m4a"))); // already gone
}

TEST(RecordingFiles, SourceBookmarksAreAbsolutePaths)
{
    const QString path = QStringLiteral("/home/user/会议 1.mp3");
    ASSERT_TRUE(makeSourceBookmark(path));
    EXPECT_EQ(resolveSourceBookmark(*makeSourceBookmark(path)), path);
    EXPECT_FALSE(makeSourceBookmark("relative/file.mp3"));
    EXPECT_FALSE(resolveSourceBookmark("relative"));
    EXPECT_FALSE(resolveSourceBookmark(QByteArray("/bad\xff\xfe", 6)));
    EXPECT_FALSE(resolveSourceBookmark(QByteArray("/a\0b", 4)));
}
