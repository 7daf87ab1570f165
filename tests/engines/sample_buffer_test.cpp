#include "Nerova/engines/sample_buffer.h"
#include "Nerova/engines/sample_feeder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <numeric>
#include <thread>

using namespace nerova;

namespace {

// Samples whose value is their absolute index, so ranges are easy to check.
std::vector<float> ramp(std::int64_t from, std::int64_t count)
{
    std::vector<float> out(static_cast<size_t>(count));
    std::iota(out.begin(), out.end(), static_cast<float>(from));
    return out;
}

TEST(SampleBuffer, AppendSnapshotAndCopy)
{
    SampleBuffer buffer;
    // Uneven appends that cross the one-second pieces the buffer keeps.
    std::int64_t total = 0;
    for (std::int64_t size : {320, 15000, 1000, 40000, 7}) {
        buffer.append(ramp(total, size));
        total += size;
    }
    const auto snap = buffer.snapshot();
    EXPECT_EQ(snap.base, 0);
    EXPECT_EQ(snap.count, total);
    EXPECT_FALSE(snap.finished);

    struct Case {
        std::int64_t from, to, first, size;
    };
    for (const Case& c : std::vector<Case>{{0, 10, 0, 10},
                                           {15990, 16330, 15990, 340},
                                           {-50, 5, 0, 5},
                                           {total - 3, total + 100, total - 3, 3},
                                           {total, total + 10, 0, 0},
                                           {20, 10, 0, 0}}) {
        const auto samples = snap.copy(c.from, c.to);
        ASSERT_EQ(static_cast<std::int64_t>(samples.size()), c.size) << c.from;
        if (c.size > 0) {
            EXPECT_EQ(samples.front(), static_cast<float>(c.first));
            EXPECT_EQ(samples.back(), static_cast<float>(c.first + c.size - 1));
        }
    }
}

TEST(SampleBuffer, DiscardTrimsTheFrontAndKeepsPositions)
{
    SampleBuffer buffer;
    buffer.append(ramp(0, 50000));
    const auto before = buffer.snapshot();

    struct Step {
        std::int64_t discardBefore, base, count;
    };
    for (const Step& s : std::vector<Step>{{-10, 0, 50000},      // below base: nothing
                                           {100, 100, 49900},
                                           {50, 100, 49900},      // already gone
                                           {32000, 32000, 18000}, // whole pieces dropped
                                           {60000, 50000, 0}}) {  // past the end: everything
        buffer.discard(s.discardBefore);
        EXPECT_EQ(buffer.base(), s.base);
        EXPECT_EQ(buffer.count(), s.count);
    }
    // A snapshot taken before stays whole.
    EXPECT_EQ(before.copy(0, 3), (std::vector<float>{0, 1, 2}));

    // New samples continue at the absolute end.
    buffer.append(ramp(50000, 10));
    const auto after = buffer.snapshot();
    EXPECT_EQ(after.base, 50000);
    EXPECT_EQ(after.copy(0, 60000), ramp(50000, 10));
}

TEST(SampleBuffer, DiscardInsideTheOpenTail)
{
    SampleBuffer buffer;
    buffer.append(ramp(0, 900));
    buffer.discard(300);
    buffer.append(ramp(900, 20000));
    const auto snap = buffer.snapshot();
    EXPECT_EQ(snap.base, 300);
    EXPECT_EQ(snap.copy(0, 305), (std::vector<float>{300, 301, 302, 303, 304}));
    EXPECT_EQ(snap.copy(20895, 30000), (std::vector<float>{20895, 20896, 20897, 20898, 20899}));
}

TEST(SampleBuffer, FinishIsFinal)
{
    SampleBuffer buffer;
    buffer.append(ramp(0, 10));
    buffer.finish(std::make_exception_ptr(TranscriptionError::backend(ErrorReason::fileCannotDecode, "broken")));
    buffer.finish(); // the first call counts
    buffer.append(ramp(10, 10));
    const auto snap = buffer.snapshot();
    EXPECT_TRUE(snap.finished);
    EXPECT_EQ(snap.count, 10);
    ASSERT_TRUE(snap.error);
    EXPECT_THROW(std::rethrow_exception(snap.error), TranscriptionError);
}

TEST(SampleBuffer, SnapshotsStayExactWhileTheFeederAppends)
{
    SampleBuffer buffer;
    constexpr std::int64_t total = 16000 * 8;
    std::thread feeder([&] {
        for (std::int64_t at = 0; at < total; at += 320)
            buffer.append(ramp(at, 320));
        buffer.finish();
    });
    bool mismatch = false;
    for (bool done = false; !done && !mismatch;) {
        const auto snap = buffer.snapshot();
        done = snap.finished;
        std::int64_t expected = snap.base;
        snap.forEachSpan(snap.base, snap.end(), [&](std::span<const float> part) {
            for (float v : part)
                mismatch = mismatch || v != static_cast<float>(expected++);
        });
        mismatch = mismatch || expected != snap.end();
        buffer.discard(snap.end() - 5000); // keep a little behind, as the loop does
    }
    feeder.join();
    EXPECT_FALSE(mismatch);
    EXPECT_EQ(buffer.base() + buffer.count(), total);
}

bool waitFinished(const SampleBuffer& buffer)
{
    for (int i = 0; i < 500 && !buffer.finished(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return buffer.finished();
}

TEST(SampleFeeder, MovesChunksInOrderThenFinishes)
{
    auto buffer = std::make_shared<SampleBuffer>();
    std::vector<AudioChunk> chunks;
    for (int i = 0; i < 50; ++i)
        chunks.push_back({ramp(i * 320, 320), 16000.0});
    SampleFeeder feeder(streamOf(std::move(chunks)), buffer);
    ASSERT_TRUE(waitFinished(*buffer));
    const auto snap = buffer->snapshot();
    EXPECT_EQ(snap.copy(0, 16000), ramp(0, 16000));
    EXPECT_FALSE(snap.error);
}

TEST(SampleFeeder, AudioFailureFinishesWithTheError)
{
    struct Case {
        const char* name;
        std::function<AudioStream()> audio;
    };
    const std::vector<Case> cases = {
        {"wrong sample rate", [] { return streamOf(std::vector<AudioChunk>{{ramp(0, 100), 16000.0}, {ramp(100, 100), 44100.0}}); }},
        {"producer error", [] {
             return spawnStream<AudioChunk>([](const Sender<AudioChunk>& out) {
                 out.send({ramp(0, 100), 16000.0});
                 throw TranscriptionError::backend(ErrorReason::fileCannotDecode);
             });
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto buffer = std::make_shared<SampleBuffer>();
        SampleFeeder feeder(c.audio(), buffer);
        ASSERT_TRUE(waitFinished(*buffer));
        const auto snap = buffer->snapshot();
        EXPECT_EQ(snap.count, 100); // what arrived before the failure is kept
        ASSERT_TRUE(snap.error);
        EXPECT_THROW(std::rethrow_exception(snap.error), TranscriptionError);
    }
}

TEST(SampleFeeder, CancelStopsAProducerThatNeverEnds)
{
    auto buffer = std::make_shared<SampleBuffer>();
    std::atomic<bool> producerStopped = false;
    auto audio = spawnStream<AudioChunk>([&](const Sender<AudioChunk>& out) {
        out.send({ramp(0, 160), 16000.0});
        while (!out.isCancelled())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        producerStopped = true;
    });
    SampleFeeder feeder(std::move(audio), buffer);
    for (int i = 0; i < 500 && buffer->count() < 160; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    feeder.cancel();
    EXPECT_TRUE(producerStopped);
    EXPECT_FALSE(buffer->finished());
    EXPECT_EQ(buffer->count(), 160);
}

} // namespace
