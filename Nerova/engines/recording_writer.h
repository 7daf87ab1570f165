#pragma once
// A recording written while it is being made: the same AAC stream as
// AudioFileWriter's (48 kbit/s, 16 kHz mono), in an MPEG-4 file written in
// fragments of about half a second. Each fragment is complete on disk before
// the next one starts, so a file cut at any moment (a crash, a kill, a power
// cut after the last sync) still plays up to its last whole fragment.
//
// A failing disk (full, an I/O error, a refused flush) stops nothing: what
// the disk refused is kept in memory and written, from the last good flush
// on, as soon as a later attempt succeeds; diskFailing() tells meanwhile.
// remuxRecording() (recording_reader.h) turns such a file, finished or cut,
// into the ordinary ".m4a" recording that AudioFileWriter::writeM4a writes.
#include "Nerova/core/durable_tail.h"
#include "Nerova/core/error.h"
#include "Nerova/engines/recording_reader.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

namespace nerova {

// One thread at a time (the writer belongs to whoever records); it blocks
// while it encodes and writes.
class RecordingWriter {
public:
    struct Options {
        // A fragment is closed once it holds this much audio.
        int fragmentMs = 500;
        // Every this many fragments the file is flushed to the disk (and at
        // the end); a kill loses nothing written before it either way.
        int syncEveryFragments = 4;
        // Test seam for disk failures (see DiskFaults).
        DiskFaults faults;
    };

    // Creates `file` (mode 0600; an earlier file of that name is replaced,
    // a symbolic link there is refused) and writes its header (kept in
    // memory when the disk refuses it). The folder must exist. Throws Error(fileSystem) when the file cannot be
    // created or the encoder cannot be set up.
    explicit RecordingWriter(const std::filesystem::path& file, Options options);
    explicit RecordingWriter(const std::filesystem::path& file)
        : RecordingWriter(file, Options{})
    {
    }
    // A writer that was not finished leaves its file as it stands: whole up
    // to its last fragment.
    ~RecordingWriter();
    RecordingWriter(const RecordingWriter&) = delete;
    RecordingWriter& operator=(const RecordingWriter&) = delete;

    // Encodes `samples` (16 kHz mono; not resampled) and writes each
    // fragment once it is whole (after a disk failure: everything waiting).
    // Throws Error(fileSystem) when the encoder or the muxer fails; a disk
    // that refuses a write or a flush throws nothing (see diskFailing()).
    void append(std::span<const float> samples);
    // Encodes what the encoder still holds, writes the last fragment and
    // the index and flushes the file to the disk; once all of it is on the
    // disk the file is closed (complete()). Throws as append does. Later
    // calls do nothing.
    void finish();
    // Writes and flushes what waits after a disk failure. Returns whether
    // the disk took it (then a finished file is closed). Does nothing while
    // nothing waits.
    bool retry();

    // The last attempt to write or flush failed: what it was given is held
    // in memory. diskError() is its errno.
    [[nodiscard]] bool diskFailing() const;
    [[nodiscard]] int diskError() const;
    // Finished, and all of the file is on the disk.
    [[nodiscard]] bool complete() const;

    [[nodiscard]] std::int64_t samplesAppended() const;
    // Samples whose fragments are in the file (written, maybe not yet on the
    // disk): what a reader finds if the writer stops now.
    [[nodiscard]] std::int64_t samplesInFile() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace nerova
