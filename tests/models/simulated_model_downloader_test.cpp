#include "Nerova/models/model_library.h"
#include "Nerova/models/simulated_model_downloader.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

using namespace nerova;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using lodra::test::TempDir;

namespace {
SpeechModelDescriptor descriptor(std::int64_t bytes)
{
    return {"base", "openai_whisper-base", bytes, false, false, std::nullopt, std::nullopt};
}
} // namespace

TEST(SimulatedModelDownloaderTest, ReportsEachStepAndStagesPlaceholder)
{
    struct Case {
        int steps;
        std::int64_t bytes;
        std::uintmax_t fileSize;
    };
    for (const Case c : {Case{40, 1'530'000'000, 1'530'000'000}, Case{1, 0, 1}, Case{3, -5, 1}}) {
        TempDir dir;
        SimulatedModelDownloader downloader(dir / "Staging", c.steps, 1ms);
        std::vector<double> reports;
        const fs::path staged = downloader.download(descriptor(c.bytes), [&](double f) { reports.push_back(f); }, {});

        EXPECT_EQ(staged, dir / "Staging" / "sim-openai_whisper-base");
        ASSERT_EQ(reports.size(), static_cast<size_t>(c.steps));
        for (int k = 1; k <= c.steps; ++k)
            EXPECT_EQ(reports[k - 1], static_cast<double>(k) / c.steps);
        EXPECT_EQ(reports.back(), 1.0);
        EXPECT_EQ(fs::file_size(staged / "weights.bin"), c.fileSize);
        EXPECT_EQ(std::distance(fs::directory_iterator(staged), fs::directory_iterator()), 1);
    }
}

TEST(SimulatedModelDownloaderTest, ReplacesAnEarlierStagedFolder)
{
    TempDir dir;
    fs::create_directories(dir / "Staging/sim-openai_whisper-base");
    std::ofstream(dir / "Staging/sim-openai_whisper-base/old") << "old";
    SimulatedModelDownloader downloader(dir / "Staging", 1, 1ms);
    const fs::path staged = downloader.download(descriptor(10), {}, {});
    EXPECT_FALSE(fs::exists(staged / "old"));
    EXPECT_TRUE(fs::exists(staged / "weights.bin"));
}

TEST(SimulatedModelDownloaderTest, StopEndsTheWaitAndRemovesTheFolder)
{
    TempDir dir;
    SimulatedModelDownloader downloader(dir / "Staging", 40, 10s);
    std::stop_source stop;
    std::thread canceller([&] {
        while (!fs::exists(dir / "Staging/sim-openai_whisper-base"))
            std::this_thread::sleep_for(1ms);
        stop.request_stop();
    });
    std::vector<double> reports;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(downloader.download(descriptor(10), [&](double f) { reports.push_back(f); }, stop.get_token()),
                 DownloadCancelled);
    canceller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_TRUE(reports.empty());
    EXPECT_FALSE(fs::exists(dir / "Staging/sim-openai_whisper-base"));
}

TEST(SimulatedModelDownloaderTest, FailuresAreTyped)
{
    TempDir dir;
    std::ofstream(dir / "file") << "x";
    SimulatedModelDownloader belowAFile(dir / "file" / "Staging", 1, 1ms);
    EXPECT_THROW(belowAFile.download(descriptor(1), {}, {}), fs::filesystem_error);

    SimulatedModelDownloader downloader(dir / "Staging", 1, 1ms);
    auto evil = descriptor(1);
    evil.variant = "../../escape";
    EXPECT_THROW(downloader.download(evil, {}, {}), ModelInstallError);
    EXPECT_FALSE(fs::exists(dir / "escape"));
}
