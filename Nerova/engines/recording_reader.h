#pragma once
// Reading back a live session's recording (RecordingWriter's fragmented
// file, finished or cut anywhere). The file sits in a folder anyone could
// write to, so it is outside input: it is read only as a regular file, never
// through a symbolic link at its name, by FFmpeg's MP4 demuxer alone over
// our own descriptor (no protocol, no playlist, no external data reference:
// nothing else is ever opened), and only while it holds the recording's own
// audio, AAC at 16 kHz mono. Its audio ends at the first packet that does
// not decode as such (a fragment cut short, or bytes that are not audio), so
// whatever else the file holds never becomes noise in a record.
#include "Nerova/core/regular_file.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <vector>

namespace nerova {

// No session records more (90 minutes at 16 kHz): what lies past it is not
// a session's recording.
inline constexpr std::int64_t maxRecordingSamples = 86'400'000;
// Nor is a file larger than this (the 90 minutes take about 33 MB).
inline constexpr std::uint64_t maxRecordingFileBytes = 64ull << 20;

// Copies the audio of `source` into `target` as an ordinary ".m4a" file: a
// temporary file beside `target`, flushed to the disk and renamed over it.
// Returns the number of 16 kHz samples in the result. Throws
// Error(fileSystem) when the source has no readable audio of its own kind
// or the target cannot be written, Error(diskFull) when the disk has no
// room for it (the temporary file is removed either way). Any thread.
std::int64_t remuxRecording(RegularFile source, const std::filesystem::path& target);
// The same for the file at `source` (a symbolic link there is refused).
std::int64_t remuxRecording(const std::filesystem::path& source, const std::filesystem::path& target);

// The number of 16 kHz samples the readable audio of a recording holds; 0
// for a file that is missing, refused or holds no readable audio. Any
// thread; never throws.
std::int64_t recordingSamples(RegularFile source);
std::int64_t recordingSamples(const std::filesystem::path& source);

// Decodes the readable audio from sample `from` on (16 kHz mono, the
// encoder's priming left out) and hands it to `sink` a frame at a time;
// `sink` returns false to stop early. Returns the samples handed over.
// Throws Error(fileSystem) when the file cannot be read as a recording at
// all. Any thread.
std::int64_t decodeRecording(RegularFile source, std::int64_t from,
                             const std::function<bool(std::span<const float>)>& sink);
// All of it, in one buffer.
std::vector<float> decodeRecording(RegularFile source);

} // namespace nerova
