#include "Lodra/core/engine_bridge.h"
#include "support/qt_wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <thread>
#include <vector>

using namespace lodra;

namespace {

// Records the thread that destroyed it.
struct DropProbe {
    std::promise<std::thread::id>* droppedOn;
    ~DropProbe() { droppedOn->set_value(std::this_thread::get_id()); }
};

} // namespace

TEST(EngineBridgeTest, DeliversEventsInOrderThenTheEndOnTheMainThread)
{
    EngineBridge<int> bridge;
    std::vector<int> got;
    int ends = 0;
    std::exception_ptr endError;
    const auto session = bridge.start(
        nerova::spawnStream<int>([](const nerova::Sender<int>& out) {
            for (int i = 1; i <= 5; ++i)
                out.send(i);
            throw std::runtime_error("decoder failed");
        }),
        [&](int&& v) {
            EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
            got.push_back(v);
        },
        [&](std::exception_ptr e) {
            ++ends;
            endError = e;
        });
    EXPECT_NE(session, 0u);
    EXPECT_TRUE(bridge.running());
    ASSERT_TRUE(lodra::test::waitUntil([&] { return ends > 0; }));
    EXPECT_EQ(got, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(ends, 1);
    EXPECT_THROW(std::rethrow_exception(endError), std::runtime_error);
    EXPECT_FALSE(bridge.running());
}

// Events the reader already posted before stop() (or before a new session
// started) are dropped on the main thread; the new session gets only its own.
TEST(EngineBridgeTest, LateEventsOfAnEndedSessionAreDropped)
{
    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "a new session replaces the old" : "stopped");
        EngineBridge<int> bridge;
        std::promise<void> posted;
        std::vector<int> got;
        bool oldEnded = false;
        bridge.start(
            nerova::spawnStream<int>([&](const nerova::Sender<int>& out) {
                // With room for one buffered value, sending n+2 means the
                // reader has taken n+1, so it has posted the first n.
                for (int i = 1; i <= 12; ++i)
                    out.send(i, 1);
                posted.set_value();
                while (!out.isCancelled())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }),
            [&](int&& v) { got.push_back(v); }, [&](std::exception_ptr) { oldEnded = true; });
        posted.get_future().wait(); // main thread not pumping: the events sit in its queue

        std::vector<int> fresh;
        if (restart)
            bridge.start(nerova::streamOf<int>({100, 200}), [&](int&& v) { fresh.push_back(v); });
        else
            bridge.stop();
        if (!restart)
            EXPECT_FALSE(bridge.running());
        else
            ASSERT_TRUE(lodra::test::waitUntil([&] { return !bridge.running(); }));
        ASSERT_TRUE(waitForBackgroundWork(10000));
        QCoreApplication::processEvents();
        EXPECT_TRUE(got.empty()) << got.size() << " late events reached the handler";
        EXPECT_FALSE(oldEnded);
        if (restart)
            EXPECT_EQ(fresh, (std::vector<int>{100, 200}));
    }
}

// The producer is inside a long native call that does not look at its stop
// token: stop() must not wait for it, and the stream and the backend it
// keeps alive are dropped on a worker, never on the main thread.
TEST(EngineBridgeTest, StoppingABusyStreamReturnsAtOnceAndDropsItOffTheMainThread)
{
    // Shared with a watchdog thread that may outlive the test.
    struct Gate {
        std::latch decodeMayEnd{1};
        std::atomic<bool> releasedByWatchdog = false;
    };
    auto gate = std::make_shared<Gate>();
    std::promise<std::thread::id> backendDroppedOn;
    auto backendDropped = backendDroppedOn.get_future();
    std::promise<void> decoding;

    {
        EngineBridge<int> bridge;
        bridge.start(
            nerova::spawnStream<int>([&](const nerova::Sender<int>& out) {
                out.send(1);
                decoding.set_value();
                gate->decodeMayEnd.wait(); // busy: ignores the stop token
                out.send(2);
            }),
            [](int&&) {}, {}, std::shared_ptr<DropProbe>(new DropProbe{&backendDroppedOn}));
        decoding.get_future().wait();

        // If stop() waited for the producer, only this watchdog would let it
        // return, and the test fails on the flag below.
        std::thread watchdog([gate] {
            std::this_thread::sleep_for(std::chrono::seconds(20));
            if (!gate->decodeMayEnd.try_wait()) {
                gate->releasedByWatchdog = true;
                gate->decodeMayEnd.count_down();
            }
        });
        watchdog.detach();

        bridge.stop();
        EXPECT_FALSE(bridge.running());
    } // the bridge goes too, still without waiting
    EXPECT_FALSE(gate->releasedByWatchdog.load());
    EXPECT_NE(backendDropped.wait_for(std::chrono::milliseconds(50)), std::future_status::ready)
        << "the backend was dropped while its decode still ran";

    gate->decodeMayEnd.count_down();
    ASSERT_EQ(backendDropped.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_NE(backendDropped.get(), std::this_thread::get_id());
    EXPECT_FALSE(gate->releasedByWatchdog.load());
    waitForBackgroundWork(10000);
}
