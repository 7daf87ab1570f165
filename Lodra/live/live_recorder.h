#pragma once
// Writes a live session's audio to its file as it arrives, on a thread of its
// own, so that neither the capture nor the main thread waits for the encoder
// or the disk. The file is a recording in fragments (nerova::RecordingWriter):
// whatever stops the process, it holds the audio up to its last fragment.
#include "Nerova/core/channel.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

namespace lodra {

class LiveRecorder {
public:
    // Starts writing `file` (created, or replaced). The stream yields the
    // samples in the file each time a fragment is written; it ends once the
    // file is closed (after finish(), or when the stream is dropped) and
    // fails with the error when the file cannot be created or written (the
    // fragments written before stay).
    static std::pair<std::shared_ptr<LiveRecorder>, nerova::Stream<std::int64_t>> start(std::filesystem::path file);

    // Any thread. Queues samples (16 kHz mono) for the file; nothing after
    // finish() or abandon().
    void append(std::vector<float> samples);
    // Any thread. The queued audio is written and the file closed.
    void finish();
    // Any thread. The file is removed instead (a recording past the cap).
    void abandon();
    [[nodiscard]] bool abandoned() const { return *abandoned_; }

private:
    LiveRecorder(nerova::Sender<std::vector<float>> input, std::shared_ptr<std::atomic<bool>> abandoned)
        : input_(std::move(input))
        , abandoned_(std::move(abandoned))
    {
    }
    nerova::Sender<std::vector<float>> input_;
    std::shared_ptr<std::atomic<bool>> abandoned_; // shared with the writing thread
};

} // namespace lodra
