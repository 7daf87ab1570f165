#include "Nerova/core/cancellable_sleep.h"

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;

TEST(CancellableSleep, RunsToTheEndWithoutAStop)
{
    std::stop_source source;
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(nerova::cancellableSleep(source.get_token(), 30ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
}

TEST(CancellableSleep, EndsEarlyOnStop)
{
    std::stop_source source;
    std::thread stopper([&] {
        std::this_thread::sleep_for(20ms);
        source.request_stop();
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(nerova::cancellableSleep(source.get_token(), 60s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    stopper.join();
}

TEST(CancellableSleep, AlreadyStoppedReturnsAtOnce)
{
    std::stop_source source;
    source.request_stop();
    EXPECT_FALSE(nerova::cancellableSleep(source.get_token(), 60s));
}
