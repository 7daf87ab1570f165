#pragma once
// Live audio at the stream loop's own pace, for the streaming backends'
// tests: a StreamClock whose time moves only while the loop waits, and every
// wait hands the stream the next chunk and returns once the backend's feeder
// has stored it. So each pass sees exactly one chunk more than the last, as
// with a microphone on an idle machine, however slowly this machine runs the
// feeder, the decodes or the loop; a stall is never seen by mistake.
//
// One stream per feed: give the backend the feed as its clock and its
// stream() as the audio.
#include "Nerova/core/channel.h"
#include "Nerova/engines/stream_clock.h"
#include "Nerova/engines/transcription_engine.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace nerova::test {

class PacedFeed final : public StreamClock {
public:
    explicit PacedFeed(std::vector<AudioChunk> chunks)
        : chunks_(std::move(chunks))
    {
        auto [sender, stream] = makeChannel<AudioChunk>();
        sender_ = std::move(sender);
        stream_ = std::move(stream);
    }

    // The audio the stream reads; once.
    AudioStream stream() { return std::move(stream_); }

    [[nodiscard]] TimePoint now() const override
    {
        std::lock_guard lock(mutex_);
        return start_ + elapsed_;
    }

    bool sleep(std::stop_token stop, std::chrono::nanoseconds duration) override
    {
        {
            std::lock_guard lock(mutex_);
            elapsed_ += duration;
        }
        feedNext(stop);
        return !stop.stop_requested();
    }

    // Hands the next `count` chunks over at once, as audio that arrives while
    // the loop is busy (decoding), and returns once the feeder has stored
    // them; the clock moves on by their length.
    void deliver(std::size_t count, const std::stop_token& stop = {})
    {
        for (std::size_t i = 0; i < count; ++i) {
            {
                std::lock_guard lock(mutex_);
                if (next_ >= chunks_.size())
                    return;
                elapsed_ += std::chrono::nanoseconds(
                    static_cast<std::int64_t>(chunks_[next_].samples.size()) * 1'000'000'000 / 16000);
            }
            feedNext(stop);
        }
    }

    // Chunks handed over so far.
    [[nodiscard]] std::size_t fed() const
    {
        std::lock_guard lock(mutex_);
        return next_;
    }

private:
    void feedNext(const std::stop_token& stop)
    {
        std::size_t index;
        {
            std::lock_guard lock(mutex_);
            index = next_;
            if (next_ < chunks_.size())
                ++next_;
        }
        if (index < chunks_.size()) {
            // The feeder takes one chunk at a time and stores it before it
            // asks for the next: once it took the first empty chunk (room
            // for the second), the real one is in the buffer.
            sender_.send(chunks_[index], 1);
            sender_.send(AudioChunk{}, 1);
            sender_.send(AudioChunk{}, 1);
            return;
        }
        // Everything was handed over: end the audio, and wait until the
        // feeder let it go, which it does after marking the buffer finished.
        sender_.finish();
        while (!sender_.isCancelled() && !stop.stop_requested())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    const TimePoint start_ = std::chrono::steady_clock::now();
    mutable std::mutex mutex_;
    std::chrono::nanoseconds elapsed_{0};
    std::vector<AudioChunk> chunks_;
    std::size_t next_ = 0;
    Sender<AudioChunk> sender_;
    AudioStream stream_;
};

} // namespace nerova::test
