#pragma once
// Writes the package's working audio (16 kHz mono float samples) as a
// compressed recording: AAC at 48 kbit/s in an MPEG-4 audio file (".m4a"),
// with FFmpeg's own AAC encoder.
#include "Nerova/core/error.h"

#include <filesystem>
#include <span>
#include <stop_token>

namespace nerova {

inline constexpr int recordingSampleRate = 16'000;
inline constexpr int recordingBitRate = 48'000;

namespace AudioFileWriter {

// How the hidden temporary file of a write ends: ".<name>" + this, beside
// the file it becomes.
inline constexpr const char* temporarySuffix = ".part.m4a";

// Writes `samples` (16 kHz mono; not resampled) to `file`. The audio goes to
// a hidden temporary file beside `file` that is renamed over it once
// complete, so `file` is either the earlier content or the whole new
// recording, never a half-written one. The folder must exist.
// The bytes are flushed to the disk before the rename.
// Throws Error(fileSystem) when the file cannot be created, encoded, flushed
// or renamed (the temporary file is removed), and std::invalid_argument for
// no samples. Any thread; blocks while it encodes (about 1/250 of real time).
void writeM4a(const std::filesystem::path& file, std::span<const float> samples);

// Removes the temporary files of writes that a crash or a kill cut off from
// `folder` (nothing else); returns how many. Not while a write into the
// folder may be running.
int removeStaleTemporaryFiles(const std::filesystem::path& folder);

} // namespace AudioFileWriter
} // namespace nerova
