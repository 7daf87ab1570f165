#include "Nerova/core/channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <vector>

using namespace nerova;
using namespace std::chrono_literals;

TEST(Channel, DeliversValuesInOrderAcrossThreadsThenEnds)
{
    auto stream = spawnStream<int>([](const Sender<int>& out) {
        for (int i = 0; i < 10000; ++i)
            out.send(i);
    });
    std::vector<int> got;
    while (auto v = stream.next())
        got.push_back(*v);
    ASSERT_EQ(got.size(), 10000u);
    for (int i = 0; i < 10000; ++i)
        EXPECT_EQ(got[i], i);
}

TEST(Channel, ManyProducersOneConsumer)
{
    auto [tx, rx] = makeChannel<int>();
    std::vector<std::thread> producers;
    for (int p = 0; p < 4; ++p)
        producers.emplace_back([tx = tx, p] {
            for (int i = 0; i < 1000; ++i)
                tx.send(p * 1000 + i);
        });
    tx = Sender<int>(); // the last copy going away finishes the channel
    long sum = 0;
    int count = 0;
    while (auto v = rx.next()) {
        sum += *v;
        ++count;
    }
    for (auto& t : producers)
        t.join();
    EXPECT_EQ(count, 4000);
    EXPECT_EQ(sum, 3999L * 4000 / 2);
}

TEST(Channel, ErrorArrivesAfterEveryValueSentBeforeIt)
{
    auto stream = spawnStream<int>([](const Sender<int>& out) {
        out.send(1);
        out.send(2);
        throw std::runtime_error("decoder broke");
    });
    EXPECT_EQ(stream.next(), 1);
    EXPECT_EQ(stream.next(), 2);
    try {
        stream.next();
        FAIL() << "expected the producer's error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "decoder broke");
    }
    // The error is delivered once; afterwards the stream is simply over.
    EXPECT_EQ(stream.next(), std::nullopt);
}

TEST(Channel, DroppingTheStreamStopsAnEndlessProducer)
{
    std::atomic<bool> producerSawStop = false;
    {
        auto stream = spawnStream<int>([&](const Sender<int>& out) {
            for (int i = 0;; ++i) {
                if (!out.send(i))
                    break;
                std::this_thread::sleep_for(1ms);
            }
            producerSawStop = out.isCancelled();
        });
        EXPECT_EQ(stream.next(), 0);
    } // destruction terminates and joins
    EXPECT_TRUE(producerSawStop);
}

TEST(Channel, CallerStopWakesABlockedReader)
{
    auto [tx, rx] = makeChannel<int>();
    std::stop_source caller;
    std::thread stopper([&] {
        std::this_thread::sleep_for(20ms);
        caller.request_stop();
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(rx.next(caller.get_token()), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    stopper.join();
    // The channel itself is not finished by a caller's stop.
    EXPECT_FALSE(tx.isCancelled());
}

TEST(Channel, SendAfterFinishOrTerminateIsRefused)
{
    auto [tx, rx] = makeChannel<int>();
    tx.finish();
    EXPECT_FALSE(tx.send(1));
    auto [tx2, rx2] = makeChannel<int>();
    EXPECT_TRUE(tx2.send(1));
    rx2.reset();
    EXPECT_FALSE(tx2.send(2));
    EXPECT_TRUE(tx2.isCancelled());
}

TEST(Channel, ProducerStopTokenWakesABlockingWait)
{
    std::atomic<bool> woke = false;
    {
        auto stream = spawnStream<int>([&](const Sender<int>& out) {
            std::mutex m;
            std::condition_variable_any cv;
            std::unique_lock lock(m);
            cv.wait(lock, out.stopToken(), [] { return false; });
            woke = true;
        });
    }
    EXPECT_TRUE(woke);
}

TEST(Channel, BoundedSendWaitsForTheReaderAndStopsWhenItLeaves)
{
    std::atomic<int> sent{0};
    auto stream = spawnStream<int>([&](const Sender<int>& out) {
        for (int i = 0; i < 1000; ++i) {
            if (!out.send(i, 4))
                return;
            sent = i + 1;
        }
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_LE(sent.load(), 4) << "the producer ran ahead of a reader that reads nothing";
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(stream.next(), i);
    std::this_thread::sleep_for(20ms);
    EXPECT_LE(sent.load(), 104);
    stream.reset(); // joins: the waiting producer must wake and give up
    EXPECT_LT(sent.load(), 1000);
}
