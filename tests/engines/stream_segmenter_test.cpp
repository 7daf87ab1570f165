#include "Nerova/engines/stream_segmenter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace nerova;

namespace {

// 'S' = a speech block, '.' = a quiet one, pushed as energies 0.05 and 0.
StreamSegmenter fromPattern(const std::string& pattern)
{
    StreamSegmenter seg;
    for (char c : pattern)
        seg.push(c == 'S' ? 0.05f : 0.0f);
    return seg;
}

std::string flags(const StreamSegmenter& seg)
{
    std::string out;
    for (bool s : seg.speech())
        out += s ? 'S' : '.';
    return out;
}

TEST(StreamSegmenter, DefaultsAndInitialState)
{
    StreamSegmenter seg;
    const auto& c = seg.config();
    EXPECT_EQ(c.blockSamples, 1600);
    EXPECT_FLOAT_EQ(c.absoluteSpeechFloor, 0.006f);
    EXPECT_EQ(c.pauseCommitBlocks, 7);
    EXPECT_EQ(c.hardCapBlocks, 150);
    EXPECT_EQ(c.minCutOffsetBlocks, 30);
    EXPECT_FLOAT_EQ(seg.noiseFloor(), 0.003f);
    EXPECT_EQ(seg.speechPrefix(), std::vector<std::int64_t>{0});
    EXPECT_EQ(seg.currentSecondMin(), std::numeric_limits<float>::max());
    EXPECT_EQ(seg.blockCount(), 0);
}

TEST(StreamSegmenter, InvalidConfigIsRefused)
{
    StreamSegmenter::Config bad;
    bad.blockSamples = 0;
    EXPECT_NE(bad.validate().find("blockSamples"), std::string::npos);
    EXPECT_THROW(StreamSegmenter{bad}, std::invalid_argument);
}

// Energy sequences -> noise floor after the last block and the speech flags.
TEST(StreamSegmenter, NoiseFloorAndHysteresis)
{
    struct Case {
        const char* name;
        std::vector<float> energies;
        float floor;
        std::string speech;
    };
    std::vector<float> steadyNoise(60, 0.01f);
    std::vector<float> noiseThenVoice = steadyNoise;
    // Over noise at 0.01 (floor 0.014): enter at >= 0.042, stay while >= 0.0252.
    for (float e : {0.041f, 0.042f, 0.03f, 0.0253f, 0.0251f, 0.03f})
        noiseThenVoice.push_back(e);
    const std::vector<Case> cases = {
        {"quiet first block", {0.01f}, 0.014f, "."},
        {"loud first block", {0.05f}, 0.015f, "S"},
        {"digital silence", {0, 0, 0}, 0.0015f, "..."},
        // Over digital silence the absolute floor decides: enter at 0.006,
        // leave below 0.0042.
        {"silence then voice", {0, 0.0059f, 0.006f, 0.0043f, 0.0041f, 0.0045f}, 0.0015f, "..SS.."},
        {"steady noise", steadyNoise, 0.014f, std::string(60, '.')},
        {"noise then voice", noiseThenVoice, 0.014f, std::string(60, '.') + ".SSS.."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StreamSegmenter seg;
        for (float e : c.energies)
            seg.push(e);
        EXPECT_FLOAT_EQ(seg.noiseFloor(), c.floor);
        EXPECT_EQ(flags(seg), c.speech);
        EXPECT_EQ(seg.speechPrefix().size(), c.energies.size() + 1);
        EXPECT_EQ(seg.speechPrefix().back(), static_cast<std::int64_t>(std::count(c.speech.begin(), c.speech.end(), 'S')));
    }
}

TEST(StreamSegmenter, FloorFollowsTheLastSixSeconds)
{
    StreamSegmenter seg;
    for (int k = 0; k < 9; ++k)
        seg.push(0.002f);
    EXPECT_TRUE(seg.secondMinima().empty());
    seg.push(0.002f);
    EXPECT_EQ(seg.secondMinima().size(), 1u);
    EXPECT_EQ(seg.currentSecondMin(), std::numeric_limits<float>::max());
    EXPECT_EQ(seg.blocksIntoSecond(), 0);
    // Louder noise from now on: the quiet first second keeps the floor low
    // until it has left the six remembered group minima.
    for (int k = 10; k < 60; ++k)
        seg.push(0.008f);
    EXPECT_EQ(seg.secondMinima().size(), 6u);
    EXPECT_FLOAT_EQ(seg.noiseFloor(), 1.4f * 0.002f);
    for (int k = 60; k < 70; ++k)
        seg.push(0.008f);
    EXPECT_EQ(seg.secondMinima().size(), 6u);
    EXPECT_FLOAT_EQ(seg.noiseFloor(), 1.4f * 0.008f);
}

TEST(StreamSegmenter, AppendSplitsIntoBlocks)
{
    struct Case {
        std::vector<size_t> appends;
        std::int64_t blocks;
        size_t pending;
    };
    const std::vector<Case> cases = {
        {{1599}, 0, 1599},
        {{1599, 1}, 1, 0},
        {{4000}, 2, 800},
        {{800, 800, 800, 3200}, 3, 800},
        {{0}, 0, 0},
    };
    for (const auto& c : cases) {
        StreamSegmenter seg;
        for (size_t count : c.appends)
            seg.append(std::vector<float>(count, 0.1f));
        EXPECT_EQ(seg.blockCount(), c.blocks);
        EXPECT_EQ(seg.pending().size(), c.pending);
    }
}

TEST(StreamSegmenter, AppendMeasuresRmsPerBlock)
{
    StreamSegmenter seg;
    std::vector<float> samples(3200, 0.0f);
    for (size_t i = 0; i < 1600; ++i)
        samples[i] = (i % 2 == 0) ? 0.3f : -0.3f; // RMS 0.3
    for (size_t i = 1600; i < 3200; i += 2)
        samples[i] = 0.2f; // half the samples: RMS 0.2 / sqrt(2)
    // Split mid-block to go through the pending samples.
    seg.append(std::span(samples).first(1000));
    seg.append(std::span(samples).subspan(1000));
    ASSERT_EQ(seg.blockCount(), 2);
    EXPECT_NEAR(seg.energies()[0], 0.3f, 1e-5);
    EXPECT_NEAR(seg.energies()[1], 0.2f / std::sqrt(2.0f), 1e-5);
}

TEST(StreamSegmenter, Queries)
{
    //                              0123456789012345678901
    const StreamSegmenter seg = fromPattern("SSS....SS....SS.SSSSS");
    ASSERT_EQ(flags(seg), "SSS....SS....SS.SSSSS");

    // speechBlocks: clamped on both sides, never reading outside the history.
    EXPECT_EQ(seg.speechBlocks(-5, 3), 3);
    EXPECT_EQ(seg.speechBlocks(-5, -2), 0);
    EXPECT_EQ(seg.speechBlocks(0, 1000), 12);
    EXPECT_EQ(seg.speechBlocks(7, 3), 0);
    EXPECT_EQ(seg.speechBlocks(500, 600), 0);
    EXPECT_EQ(seg.speechBlocks(3, 9), 2);

    // quietValleyMidpoint: equal runs of 4 -> middle of the first.
    EXPECT_EQ(seg.quietValleyMidpoint(0, 21), 3 + 2);
    EXPECT_EQ(seg.quietValleyMidpoint(9, 21), 9 + 2);
    EXPECT_EQ(seg.quietValleyMidpoint(14, 21), std::nullopt); // longest run 1
    EXPECT_EQ(seg.quietValleyMidpoint(5, 5), std::nullopt);
    EXPECT_EQ(seg.quietValleyMidpoint(-10, 3), std::nullopt);
    EXPECT_EQ(seg.quietValleyMidpoint(11, 100), 11 + 1); // run 11..12 clipped by the range

    // trailingSilenceBlocks
    EXPECT_EQ(seg.trailingSilenceBlocks(0), 0);
    const StreamSegmenter quiet = fromPattern("S" + std::string(12, '.'));
    EXPECT_EQ(quiet.trailingSilenceBlocks(10), 3);
    EXPECT_EQ(fromPattern(std::string(12, '.')).trailingSilenceBlocks(10), 2);
    EXPECT_EQ(fromPattern(std::string(12, '.')).trailingSilenceBlocks(-4), 12);
    EXPECT_EQ(StreamSegmenter{}.trailingSilenceBlocks(0), 0);
}

TEST(StreamSegmenter, MinEnergyBlock)
{
    StreamSegmenter seg;
    for (float e : {0.05f, 0.02f, 0.01f, 0.03f, 0.01f, 0.04f})
        seg.push(e);
    EXPECT_EQ(seg.minEnergyBlock(0, 6), 2); // the earlier of two equal minima
    EXPECT_EQ(seg.minEnergyBlock(3, 6), 4);
    EXPECT_EQ(seg.minEnergyBlock(-3, 2), 1);
    EXPECT_EQ(seg.minEnergyBlock(6, 10), std::nullopt); // starts past the history
    EXPECT_EQ(seg.minEnergyBlock(4, 4), std::nullopt);
}

} // namespace
