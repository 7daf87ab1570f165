#pragma once
// The one way values travel between threads in Nerova.
//
// A Channel is a closeable, unbounded, thread-safe queue. Its producer side
// is a Sender (copyable; the last copy to go away finishes the channel), its
// consumer side a Stream (move-only, one reader). The producer finishes the
// channel normally or with an error; the error reaches the reader after every
// value sent before it.
//
// Destroying a Stream terminates the channel: buffered values are dropped,
// further sends are refused and the producer's stop token is signalled, so
// the work that feeds the stream stops. A Stream made by spawnStream() also
// owns the producer's thread and joins it on destruction; producers must
// therefore watch their stop token (or the result of send()).
//
// Cancellation is never an error: a reader that stops early just stops.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>

namespace nerova {

template <class T>
class Channel {
public:
    // Producer side; any thread. Returns false once the channel is finished
    // or the reader has gone (the value is dropped).
    bool send(T value)
    {
        {
            std::lock_guard lock(mutex_);
            if (closed_ || terminated_.stop_requested())
                return false;
            queue_.push_back(std::move(value));
        }
        changed_.notify_all();
        return true;
    }

    // Producer side: like send(), but first waits while `maxBuffered` values
    // (at least 1) wait for the reader, so a fast producer cannot run ahead
    // of a slow reader by more than that. Returns false, without waiting
    // further, once the channel is finished or the reader has gone.
    bool send(T value, std::size_t maxBuffered)
    {
        if (maxBuffered == 0)
            maxBuffered = 1;
        {
            std::unique_lock lock(mutex_);
            std::stop_token own = terminated_.get_token();
            changed_.wait(lock, [&] { return closed_ || own.stop_requested() || queue_.size() < maxBuffered; });
            if (closed_ || own.stop_requested())
                return false;
            queue_.push_back(std::move(value));
        }
        changed_.notify_all();
        return true;
    }

    // Ends the channel normally. Later calls to finish() or fail() do nothing.
    void finish() { close(nullptr); }

    // Ends the channel with an error, delivered after the buffered values.
    void fail(std::exception_ptr error) { close(std::move(error)); }

    // Signalled when the reader terminates the channel.
    [[nodiscard]] std::stop_token stopToken() const { return terminated_.get_token(); }

    // Reader side; one thread at a time. Blocks until a value arrives, the
    // channel ends (nullopt; rethrows the error it failed with), the channel
    // was terminated (nullopt) or `caller` is stopped (nullopt).
    std::optional<T> next(std::stop_token caller = {})
    {
        std::unique_lock lock(mutex_);
        std::stop_token own = terminated_.get_token();
        auto ready = [&] {
            return !queue_.empty() || closed_ || own.stop_requested() || caller.stop_requested();
        };
        if (caller.stop_possible())
            changed_.wait(lock, caller, ready);
        else
            changed_.wait(lock, ready);
        if (caller.stop_requested() || own.stop_requested())
            return std::nullopt;
        if (!queue_.empty()) {
            T value = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            changed_.notify_all(); // a bounded send may be waiting for room
            return value;
        }
        if (error_ && !errorDelivered_) {
            // The channel keeps its reference to the error until it is
            // destroyed (after the producer thread is joined), so the
            // exception is never freed on the producer's thread while the
            // reader still looks at it.
            errorDelivered_ = true;
            std::rethrow_exception(error_);
        }
        return std::nullopt;
    }

    // Reader side: like next(), but waits no later than `deadline`; then
    // returns nullopt with `timedOut` set (and the channel still open).
    std::optional<T> nextBefore(std::chrono::steady_clock::time_point deadline, bool& timedOut,
                                std::stop_token caller = {})
    {
        timedOut = false;
        {
            std::unique_lock lock(mutex_);
            std::stop_token own = terminated_.get_token();
            auto ready = [&] {
                return !queue_.empty() || closed_ || own.stop_requested() || caller.stop_requested();
            };
            const bool woken = caller.stop_possible() ? changed_.wait_until(lock, caller, deadline, ready)
                                                      : changed_.wait_until(lock, deadline, ready);
            if (!woken) {
                timedOut = true;
                return std::nullopt;
            }
        }
        return next(std::move(caller));
    }

    // Reader side: the reader has gone. Drops what is buffered and stops the
    // producer.
    void terminate()
    {
        {
            std::lock_guard lock(mutex_);
            queue_.clear();
        }
        terminated_.request_stop();
        changed_.notify_all();
    }

    [[nodiscard]] bool isClosed() const
    {
        std::lock_guard lock(mutex_);
        return closed_;
    }

private:
    void close(std::exception_ptr error)
    {
        {
            std::lock_guard lock(mutex_);
            if (closed_)
                return;
            closed_ = true;
            error_ = std::move(error);
        }
        changed_.notify_all();
    }

    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    std::deque<T> queue_;
    bool closed_ = false;
    std::exception_ptr error_;
    bool errorDelivered_ = false;
    std::stop_source terminated_;
};

// The producer's handle. Copies share the channel; when the last copy goes
// away without finishing, the channel is finished normally.
template <class T>
class Sender {
public:
    Sender() = default;
    explicit Sender(std::shared_ptr<Channel<T>> channel)
        : channel_(channel)
        , guard_(std::make_shared<Guard>(std::move(channel)))
    {
    }

    bool send(T value) const { return channel_ && channel_->send(std::move(value)); }
    // See Channel::send(value, maxBuffered).
    bool send(T value, std::size_t maxBuffered) const
    {
        return channel_ && channel_->send(std::move(value), maxBuffered);
    }
    void finish() const
    {
        if (channel_)
            channel_->finish();
    }
    void fail(std::exception_ptr error) const
    {
        if (channel_)
            channel_->fail(std::move(error));
    }
    template <class E>
    void fail(E error) const
    {
        fail(std::make_exception_ptr(std::move(error)));
    }
    // Stopped when the reader has gone.
    [[nodiscard]] std::stop_token stopToken() const { return channel_ ? channel_->stopToken() : std::stop_token{}; }
    [[nodiscard]] bool isCancelled() const { return stopToken().stop_requested(); }

private:
    struct Guard {
        explicit Guard(std::shared_ptr<Channel<T>> c)
            : channel(std::move(c))
        {
        }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        std::shared_ptr<Channel<T>> channel;
        ~Guard()
        {
            if (channel)
                channel->finish();
        }
    };
    std::shared_ptr<Channel<T>> channel_;
    std::shared_ptr<Guard> guard_;
};

// The reader's handle. Destroying it terminates the channel and joins the
// producer thread it owns, if any.
template <class T>
class Stream {
public:
    Stream() = default;
    explicit Stream(std::shared_ptr<Channel<T>> channel, std::thread producer = {})
        : channel_(std::move(channel))
        , producer_(std::move(producer))
    {
    }
    Stream(Stream&&) noexcept = default;
    Stream& operator=(Stream&& other) noexcept
    {
        if (this != &other) {
            reset();
            channel_ = std::move(other.channel_);
            producer_ = std::move(other.producer_);
        }
        return *this;
    }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    ~Stream() { reset(); }

    // See Channel::next.
    std::optional<T> next(std::stop_token caller = {})
    {
        if (!channel_)
            return std::nullopt;
        return channel_->next(std::move(caller));
    }

    // See Channel::nextBefore.
    std::optional<T> nextBefore(std::chrono::steady_clock::time_point deadline, bool& timedOut,
                                std::stop_token caller = {})
    {
        timedOut = false;
        if (!channel_)
            return std::nullopt;
        return channel_->nextBefore(deadline, timedOut, std::move(caller));
    }

    [[nodiscard]] bool valid() const { return channel_ != nullptr; }

    // Terminates the channel now (as destruction would) and waits for the
    // producer thread.
    void reset()
    {
        if (channel_)
            channel_->terminate();
        if (producer_.joinable()) {
            if (producer_.get_id() == std::this_thread::get_id())
                producer_.detach();
            else
                producer_.join();
        }
        channel_.reset();
    }

private:
    std::shared_ptr<Channel<T>> channel_;
    std::thread producer_;
};

template <class T>
struct ChannelPair {
    Sender<T> sender;
    Stream<T> stream;
};

template <class T>
ChannelPair<T> makeChannel()
{
    auto channel = std::make_shared<Channel<T>>();
    return {Sender<T>(channel), Stream<T>(channel)};
}

// Runs `body(Sender<T>)` on a new thread and returns the stream it feeds.
// The channel finishes when body returns and fails with whatever it throws.
template <class T, class Body>
Stream<T> spawnStream(Body&& body)
{
    auto channel = std::make_shared<Channel<T>>();
    std::thread producer([channel, body = std::forward<Body>(body)]() mutable {
        Sender<T> out(channel);
        try {
            body(out);
            out.finish();
        } catch (...) {
            out.fail(std::current_exception());
        }
    });
    return Stream<T>(channel, std::move(producer));
}

// Turns a vector into a stream that is already finished.
template <class T>
Stream<T> streamOf(std::vector<T> values)
{
    auto [tx, rx] = makeChannel<T>();
    for (auto& v : values)
        tx.send(std::move(v));
    tx.finish();
    return std::move(rx);
}

} // namespace nerova
