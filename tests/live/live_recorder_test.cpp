// A session's recording whose end the disk still holds back when its
// session is deleted: its writing stops for good and its file goes, and
// nothing of it is written once the disk takes writes again.
#include "Lodra/live/live_recorder.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <thread>

using namespace lodra;
using namespace lodra::test;
namespace fs = std::filesystem;

TEST(LiveRecorder, AnAbandonedRecordingStopsTryingAndLeavesNoFileWhateverTheDiskDoesAfter)
{
    TempDir dir;
    const fs::path file = dir / "recording.m4a";
    auto refusing = std::make_shared<std::atomic<bool>>(false);
    auto [recorder, progress] = LiveRecorder::start(file, [refusing](nerova::DiskCall call) {
        return refusing->load() && call != nerova::DiskCall::create ? EIO : 0;
    });
    // Four seconds of audio, the disk refusing it, and the recording closed:
    // it is held in memory and tried again.
    refusing->store(true);
    for (int i = 0; i < 8; ++i)
        recorder->append(std::vector<float>(8000, 0.25F));
    recorder->finish();
    bool failing = false;
    while (!failing) {
        auto now = progress.next();
        ASSERT_TRUE(now) << "the recording ended although the disk refused it";
        failing = now->diskFailing;
    }
    // Its session is deleted: the progress ends, the file with it.
    recorder->abandon();
    while (progress.next()) {
    }
    EXPECT_FALSE(fs::exists(file));
    // The disk takes writes again: nothing comes back.
    refusing->store(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_FALSE(fs::exists(file));
}
