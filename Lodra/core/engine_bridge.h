#pragma once
// The one path from an engine stream (nerova::Stream) to the main thread.
//
// A bridge runs one session at a time. start() hands the stream to a worker
// thread, which reads it and posts every event to the main thread through a
// TaggedHop, tagged with the session's number; on the main thread an event
// whose session is no longer the current one is dropped. So once stop() returns, or a new
// session has started, nothing of the old session reaches the handlers, even
// events that were already on their way.
//
// stop() returns at once: it signals the reader and the stream's producer
// and leaves it to the worker to drop the stream (which joins the producer)
// and whatever the session keeps alive (backends, model providers). Nothing
// here joins or waits on the main thread.
//
// Threads: construct, start(), stop(), session(), running() and destroy on
// the main thread (the thread of `context`). The handlers run on the main
// thread. The stream is read, and dropped, on a background worker.
#include "Lodra/core/background.h"
#include "Lodra/core/tagged_hop.h"
#include "Nerova/core/channel.h"

#include <exception>
#include <functional>
#include <memory>
#include <stop_token>
#include <utility>

namespace lodra {

template <class Event>
class EngineBridge {
public:
    // Called for each event of the current session, in stream order.
    using EventHandler = std::function<void(Event&&)>;
    // Called once when the current session's stream ends by itself: with
    // nullptr when it finished, with its error when it failed. Not called
    // for a session that was stopped.
    using EndHandler = std::function<void(std::exception_ptr)>;

    EngineBridge() = default;
    EngineBridge(const EngineBridge&) = delete;
    EngineBridge& operator=(const EngineBridge&) = delete;
    ~EngineBridge() { stop(); }

    // Ends the running session, if any (as stop()), and starts reading
    // `stream`. `keepAlive` is dropped after the stream, on the worker: pass
    // the backend or provider the stream reads from. Returns the new
    // session's number (never 0).
    quint64 start(nerova::Stream<Event> stream, EventHandler onEvent, EndHandler onEnd = {},
                  std::shared_ptr<void> keepAlive = {})
    {
        stop();
        const quint64 tag = hop_.begin();
        onEvent_ = std::move(onEvent);
        onEnd_ = std::move(onEnd);
        stopSource_ = std::stop_source();

        auto job = std::make_shared<Job>(std::move(stream), std::move(keepAlive));
        runInBackground([self = this, out = hop_.sender(tag), job, stop = stopSource_.get_token()]() mutable {
            // The hop runs a call only while its session is current, so the
            // bridge is alive whenever `self` is used.
            std::exception_ptr error;
            try {
                while (auto event = job->stream.next(stop)) {
                    auto value = std::make_shared<Event>(std::move(*event));
                    out.post([self, value] { self->deliver(std::move(*value)); });
                }
            } catch (...) {
                error = std::current_exception();
            }
            if (!stop.stop_requested())
                out.post([self, error] { self->finish(error); });
            // Dropped here, on the worker: the stream joins its producer
            // first, then what it read from goes. The hop's state goes last
            // (its deletion is queued behind the calls posted above).
            job.reset();
            out = {};
            // A session's or a file's models and buffers were freed just
            // now, many of them by other threads: give their pages back.
            releaseFreedMemory();
        });
        return tag;
    }

    // Ends the current session: its handlers get nothing more, and the
    // stream and what it keeps alive are dropped on the worker. Returns at
    // once. Does nothing when no session runs.
    void stop()
    {
        if (hop_.current() == 0)
            return;
        hop_.end();
        stopSource_.request_stop();
        onEvent_ = nullptr;
        onEnd_ = nullptr;
    }

    // The running session's number, or 0.
    [[nodiscard]] quint64 session() const { return hop_.current(); }
    [[nodiscard]] bool running() const { return hop_.current() != 0; }

private:
    struct Job {
        Job(nerova::Stream<Event> s, std::shared_ptr<void> k)
            : stream(std::move(s))
            , keepAlive(std::move(k))
        {
        }
        ~Job()
        {
            stream.reset();
            keepAlive.reset();
        }
        nerova::Stream<Event> stream;
        std::shared_ptr<void> keepAlive;
    };

    void deliver(Event&& event)
    {
        if (!onEvent_)
            return;
        // A copy: the handler may stop or restart the bridge.
        auto handler = onEvent_;
        handler(std::move(event));
    }

    void finish(std::exception_ptr error)
    {
        auto handler = std::move(onEnd_);
        hop_.end();
        onEvent_ = nullptr;
        onEnd_ = nullptr;
        if (handler)
            handler(std::move(error));
    }

    TaggedHop hop_;
    std::stop_source stopSource_{std::nostopstate};
    EventHandler onEvent_;
    EndHandler onEnd_;
};

} // namespace lodra
