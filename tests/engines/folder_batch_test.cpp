#include "Nerova/engines/folder_batch.h"

#include "Nerova/engines/mock_backend.h"
#include "Nerova/engines/transcriber.h"
#include "audio_test_util.h"
#include "recording_engine.h"

#include <gtest/gtest.h>

using namespace nerova;
using namespace lodra::test;
namespace fs = std::filesystem;

namespace {

void touch(const fs::path& file)
{
    std::ofstream(file) << "x";
}

std::vector<std::string> names(const std::vector<fs::path>& files)
{
    std::vector<std::string> out;
    for (const auto& f : files)
        out.push_back(f.filename().string());
    return out;
}

} // namespace

TEST(ListAudioFiles, KeepsWantedExtensionsSortedByNameBytesAndSkipsHiddenFilesAndFolders)
{
    TempDir dir;
    for (const char* name : {"b.wav", "B.mp3", "x10.wav", "x2.wav", "LOUD.WAV", ".hidden.wav", "notes.txt", "noext"})
        touch(dir / name);
    fs::create_directory(dir / "folder.wav");
    touch(dir / "folder.wav" / "inner.wav");

    EXPECT_EQ(names(listAudioFiles(dir.path(), {"wav", "mp3"})),
              (std::vector<std::string>{"B.mp3", "LOUD.WAV", "b.wav", "x10.wav", "x2.wav"}));
    EXPECT_TRUE(listAudioFiles(dir.path(), {}).empty());
    EXPECT_TRUE(listAudioFiles(dir.path(), {"WAV"}).empty()) << "set entries are compared as given";
    EXPECT_THROW(listAudioFiles(dir / "missing", {"wav"}), fs::filesystem_error);
}

TEST(TranscribeFolder, EachFileGetsItsOwnResultAndABrokenOneFailsAlone)
{
    TempDir dir;
    fs::copy_file(audioFixture("speech.wav"), dir / "1-speech.wav");
    fs::copy_file(audioFixture("not_audio.wav"), dir / "2-broken.wav");
    fs::copy_file(audioFixture("speech.m4a"), dir / "3-speech.m4a");
    fs::copy_file(audioFixture("speech.mp4"), dir / "4-speech.mp4");

    Transcriber transcriber(TranscriptionOptions{}, std::make_shared<MockBackend>(std::vector<std::string>{"hello"}));
    std::vector<std::pair<int, int>> progress;
    const auto results = transcriber.transcribeFolder(dir.path(), {"wav", "m4a", "mp4"},
                                                      [&](int index, int count) { progress.emplace_back(index, count); });

    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{1, 4}, {2, 4}, {3, 4}, {4, 4}}));
    ASSERT_EQ(results.size(), 4u);
    for (size_t i : {0u, 2u, 3u}) {
        SCOPED_TRACE(results[i].url);
        EXPECT_FALSE(results[i].failed());
        EXPECT_EQ(results[i].text(), "hello");
        EXPECT_FALSE(results[i].error);
        EXPECT_GT(results[i].elapsed, 0.0);
    }
    EXPECT_EQ(results[1].url.filename(), "2-broken.wav");
    EXPECT_TRUE(results[1].failed());
    EXPECT_EQ(results[1].text(), "");
    ASSERT_TRUE(results[1].error);
    EXPECT_EQ(results[1].error->args, std::vector<std::string>{"2-broken.wav"}) << describe(*results[1].error);
    EXPECT_FALSE(results[1].cancelled);
}

TEST(TranscribeFolder, AnEmptyFolderNeverReportsProgress)
{
    TempDir dir;
    touch(dir / "readme.txt");
    Transcriber transcriber(TranscriptionOptions{}, std::make_shared<RecordingEngine>());
    int calls = 0;
    EXPECT_TRUE(transcriber.transcribeFolder(dir.path(), {"wav"}, [&](int, int) { ++calls; }).empty());
    EXPECT_EQ(calls, 0);
    EXPECT_THROW(transcriber.transcribeFolder(dir / "missing", {"wav"}), fs::filesystem_error);
}

TEST(TranscribeFolder, AStoppedBatchMarksTheFileInProgressCancelledAndStartsNoOther)
{
    TempDir dir;
    for (const char* name : {"a.wav", "b.wav", "c.wav"})
        fs::copy_file(audioFixture("speech.wav"), dir / name);
    Transcriber transcriber(TranscriptionOptions{}, std::make_shared<RecordingEngine>());
    std::stop_source stop;
    const auto results = transcriber.transcribeFolder(
        dir.path(), {"wav"}, [&](int index, int) { if (index == 2) stop.request_stop(); }, stop.get_token());
    ASSERT_EQ(results.size(), 2u);
    EXPECT_FALSE(results[0].cancelled);
    EXPECT_NE(results[0].text().find(" samples"), std::string::npos);
    EXPECT_TRUE(results[1].cancelled);
    EXPECT_FALSE(results[1].failed()) << "a cancelled file is not a failure";
    EXPECT_FALSE(results[1].error);
}
