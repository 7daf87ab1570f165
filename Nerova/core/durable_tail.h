#pragma once
// A file that grows at its end and must outlive a failing disk: a full disk,
// an I/O error, a flush the disk refuses. The bytes not yet known to be on
// the disk stay in memory until a write and a flush of them have both
// succeeded; every attempt after a failure writes them all again from the
// last good flush and flushes again (after a failed flush the kernel may
// have dropped pages it had been given), so the file never keeps a hole or a
// stale page once the disk recovers. While the disk fails, what waits grows
// in memory; nothing is dropped.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace nerova {

// The calls a DurableTail makes of the disk, and the making of its file
// (`create`: asked by the file's maker, never by a DurableTail).
enum class DiskCall { write, sync, create };

// Asked before each call: 0 lets it run, an errno value makes it fail with
// that error instead. Tests and fault drills use it; empty in the program.
// Called on the writing thread.
using DiskFaults = std::function<int(DiskCall)>;

// One thread at a time. Does not own the descriptor.
class DurableTail {
public:
    // `fd`: the file, open for writing (not O_APPEND: the tail is written at
    // its offsets), whose first `start` bytes are already on the disk.
    DurableTail(int fd, std::uint64_t start, DiskFaults faults = {});

    // Adds bytes at the end, in memory only.
    void append(std::string_view bytes);
    // Replaces bytes from `offset` on (extending the end when they reach
    // past it), in memory only. False (nothing changed) for an offset before
    // the bytes held in memory, which are on the disk for good.
    bool overwrite(std::uint64_t offset, std::string_view bytes);

    // Writes what waits and, with `sync`, flushes the file to the disk; after
    // a failure every attempt flushes. Returns 0, or the errno of the call
    // that failed (then failing() is true until an attempt succeeds).
    int push(bool sync);

    // The file's size with everything that waits.
    [[nodiscard]] std::uint64_t size() const { return durable_ + tail_.size(); }
    // Bytes from the start that are written (maybe not yet flushed).
    [[nodiscard]] std::uint64_t written() const { return written_; }
    // Bytes from the start that are on the disk for good.
    [[nodiscard]] std::uint64_t durable() const { return durable_; }
    // Everything is written and flushed.
    [[nodiscard]] bool settled() const { return tail_.empty() && !failing_; }
    [[nodiscard]] bool failing() const { return failing_; }
    // The errno of the last failure (0 before any).
    [[nodiscard]] int lastError() const { return lastError_; }
    // The bytes held in memory.
    [[nodiscard]] std::size_t held() const { return tail_.size(); }

private:
    int fail(int error);

    int fd_;
    DiskFaults faults_;
    std::uint64_t durable_;
    std::uint64_t written_;
    std::string tail_; // the bytes from durable_ on
    bool failing_ = false;
    int lastError_ = 0;
};

} // namespace nerova
