#pragma once
// One thread of its own that runs disk work in the order it was asked for,
// and hands each result back to the main thread through the tagged hop.
//
// The window never waits on it: run() queues and returns. Each piece of work
// runs after everything queued before it, so two writes of one file land in
// the order they were asked for, and a delete after a save deletes what the
// save wrote.
//
// Destroying the worker drops the results still on their way (the hop's tag
// ends), but not the work: what was queued still runs, then the thread ends
// and is joined on a background worker (so the application's drain at exit
// waits for it). Nothing here joins or waits on the main thread.
//
// Threads: construct, run(), pending() and destroy on the main thread. The
// work runs on the worker's thread; `then` on the main thread.
#include "Lodra/core/background.h"
#include "Lodra/core/tagged_hop.h"
#include "Nerova/core/channel.h"

#include <pthread.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>

namespace lodra {

class SerialWorker {
public:
    // `name`: the thread's name (at most 15 characters), for profilers and
    // traces.
    explicit SerialWorker(std::string name)
        : queue_(std::make_shared<nerova::Channel<std::function<void()>>>())
    {
        tag_ = hop_.begin();
        thread_ = std::jthread([queue = queue_, name = std::move(name)] {
            pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
            // Ends once the queue is finished and empty: nothing queued is
            // left unrun.
            while (auto work = queue->next())
                (*work)();
        });
    }
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;
    ~SerialWorker()
    {
        hop_.end();
        queue_->finish();
        // Joined on a worker once the queued work is done.
        dropInBackground(std::move(thread_));
    }

    // Main thread. Runs `work()` on the worker's thread after everything
    // queued before it, then `then(result)` on the main thread, unless this
    // worker is gone by then. `work` must not throw; `then` is never called
    // before run() returned.
    template <class Work, class Then>
    void run(Work work, Then then)
    {
        ++pending_;
        queue_->send([work = std::move(work), then = std::move(then), self = this,
                      out = hop_.sender(tag_)]() mutable {
            auto result = std::make_shared<decltype(work())>(work());
            // The hop runs the call only while this worker lives.
            out.post([self, then = std::move(then), result]() mutable {
                --self->pending_;
                then(std::move(*result));
            });
        });
    }

    // Queued or running work whose result has not been handed back yet.
    [[nodiscard]] int pending() const { return pending_; }

private:
    TaggedHop hop_;
    quint64 tag_ = 0;
    int pending_ = 0;
    std::shared_ptr<nerova::Channel<std::function<void()>>> queue_;
    std::jthread thread_;
};

} // namespace lodra
