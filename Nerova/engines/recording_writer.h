#pragma once
// A recording written while it is being made: the same AAC stream as
// AudioFileWriter's (48 kbit/s, 16 kHz mono), in an MPEG-4 file written in
// fragments of about half a second. Each fragment is complete on disk before
// the next one starts, so a file cut at any moment (a crash, a kill, a power
// cut after the last sync) still plays up to its last whole fragment.
// remuxRecording() turns such a file, finished or cut, into the ordinary
// ".m4a" recording that AudioFileWriter::writeM4a writes.
#include "Nerova/core/error.h"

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
    };

    // Creates `file` (mode 0600; an earlier file of that name is replaced)
    // and writes its header. The folder must exist. Throws
    // Error(fileSystem) when the file cannot be created or the encoder
    // cannot be set up.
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

    // Encodes `samples` (16 kHz mono; not resampled). Throws
    // Error(fileSystem) when the encoder or the file fails; the file then
    // keeps the fragments written before.
    void append(std::span<const float> samples);
    // Encodes what the encoder still holds, writes the last fragment and
    // the index, flushes the file to the disk and closes it. Throws as
    // append does. Later calls do nothing.
    void finish();

    [[nodiscard]] std::int64_t samplesAppended() const;
    // Samples whose fragments are in the file (written, maybe not yet on the
    // disk): what a reader finds if the writer stops now.
    [[nodiscard]] std::int64_t samplesInFile() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Copies the audio of `source` (a fragmented recording, finished or cut
// anywhere) into `target` as an ordinary ".m4a" file: a temporary file
// beside `target`, flushed to the disk and renamed over it. A fragment cut
// short is left out. Returns the number of 16 kHz samples in the result.
// Throws Error(fileSystem) when the source has no readable audio or the
// target cannot be written (the temporary file is removed). Any thread.
std::int64_t remuxRecording(const std::filesystem::path& source, const std::filesystem::path& target);

// The number of 16 kHz samples the readable part of a recording (finished or
// cut) holds, counted from its packets without decoding them; 0 for a file
// that is missing or holds no readable audio. Any thread; never throws.
std::int64_t recordingSamples(const std::filesystem::path& source);

} // namespace nerova
