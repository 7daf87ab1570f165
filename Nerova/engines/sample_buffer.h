#pragma once
// The received audio of one stream of a streaming backend. The feeder thread
// appends to it, the stream loop takes snapshots and lets it drop audio it no
// longer needs. Sample positions are absolute: counted from the first sample
// of the stream.
//
// Thread-safety: every member function of SampleBuffer may be called from any
// thread; the calls are serialised by one lock. A Snapshot is an immutable
// value, safe to read from any thread and cheap to take: whole seconds of
// audio are shared with the buffer, not copied.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace nerova {

class SampleBuffer {
public:
    // The buffer as it was at one moment.
    class Snapshot {
    public:
        std::int64_t base = 0;        // absolute index of the oldest sample held
        std::int64_t count = 0;       // number of samples held
        bool finished = false;        // the audio stream has ended
        std::exception_ptr error;     // why the audio stream ended early, if it failed

        // One past the absolute index of the newest sample held.
        [[nodiscard]] std::int64_t end() const { return base + count; }
        // The held samples of the absolute range [from, to), clamped to what
        // is held (empty when nothing of the range is held).
        [[nodiscard]] std::vector<float> copy(std::int64_t from, std::int64_t to) const;
        // Appends the same samples to `out`.
        void appendTo(std::int64_t from, std::int64_t to, std::vector<float>& out) const;
        // Hands the same samples to `visit` in order, as consecutive spans
        // into the snapshot's storage, without copying them.
        void forEachSpan(std::int64_t from, std::int64_t to,
                         const std::function<void(std::span<const float>)>& visit) const;

    private:
        friend class SampleBuffer;
        // A run of samples shared with the buffer. The buffer only ever
        // appends behind `size`, so the first `size` samples never change.
        struct Piece {
            std::shared_ptr<const std::vector<float>> storage;
            const float* data = nullptr;
            std::int64_t start = 0; // absolute index of data[0]
            std::int64_t size = 0;
        };
        std::vector<Piece> pieces_;
    };

    SampleBuffer() = default;
    SampleBuffer(const SampleBuffer&) = delete;
    SampleBuffer& operator=(const SampleBuffer&) = delete;

    // Adds samples at the end. Ignored once the buffer is finished.
    void append(std::span<const float> samples);
    // Marks the end of the audio; `error` records why the audio stream failed
    // (the loop reports it after committing what arrived). Only the first
    // call counts.
    void finish(std::exception_ptr error = nullptr);
    [[nodiscard]] Snapshot snapshot() const;
    // Drops every held sample below absolute index `before` (limited to what
    // is held); later samples keep their absolute positions.
    void discard(std::int64_t before);

    // The absolute index of the oldest sample held, and how many are held.
    [[nodiscard]] std::int64_t base() const;
    [[nodiscard]] std::int64_t count() const;
    [[nodiscard]] bool finished() const;

private:
    // Audio is kept in pieces of one second. The open tail is allocated at its
    // full size up front and only grows at its end, so snapshots share it
    // without copying while the feeder appends behind them.
    static constexpr size_t pieceSamples = 16000;

    mutable std::mutex mutex_;
    std::vector<Snapshot::Piece> sealed_;
    std::shared_ptr<std::vector<float>> tail_;
    std::int64_t base_ = 0;
    std::int64_t count_ = 0;
    bool finished_ = false;
    std::exception_ptr error_;
};

} // namespace nerova
