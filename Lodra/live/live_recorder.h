#pragma once
// Writes a live session's audio to its file as it arrives, on a thread of its
// own, so that neither the capture nor the main thread waits for the encoder
// or the disk. The file is a recording in fragments (nerova::RecordingWriter):
// whatever stops the process, it holds the audio up to its last fragment.
// When the disk fails (full, an I/O error, a refused flush) the audio is
// held in memory and written again every half second until the disk takes
// it: nothing is dropped, and the progress says so meanwhile. A file closed
// while the disk still refuses it says so too (`heldBack`): the session it
// belongs to ends without waiting for the disk.
#include "Nerova/core/channel.h"
#include "Nerova/core/durable_tail.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

namespace lodra {

struct RecorderProgress {
    std::int64_t samplesInFile = 0; // written to the file
    bool diskFailing = false;       // the disk refuses the rest for now
    std::error_code diskError;      // ... and why (nerova::diskErrorAt)
    // Every sample was taken and the file is to be closed, but the disk
    // refuses what is left: it stays in memory, tried again until the disk
    // takes it or the stream is dropped. Nobody need wait for it.
    bool heldBack = false;
    bool operator==(const RecorderProgress&) const = default;
};

class LiveRecorder {
public:
    // Starts writing `file` (created, or replaced). The stream yields the
    // progress each time it changes; it ends once the file is closed, whole
    // on the disk (after finish(), or when the stream is dropped: then with
    // what the disk took), and fails with the error when the file cannot be
    // created or the encoder fails (the fragments written before stay).
    // `faults`: see nerova::DiskFaults.
    static std::pair<std::shared_ptr<LiveRecorder>, nerova::Stream<RecorderProgress>> start(
        std::filesystem::path file, nerova::DiskFaults faults = {});

    // Any thread. Queues samples (16 kHz mono) for the file; nothing after
    // finish() or abandon().
    void append(std::vector<float> samples);
    // Any thread. The queued audio is written and the file closed.
    void finish();
    // Any thread. The file is removed instead (a recording past the cap,
    // or one whose session was deleted while the disk still held its end
    // back: then its retries stop).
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
