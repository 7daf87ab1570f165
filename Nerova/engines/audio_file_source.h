#pragma once
// Reads an audio or video file into the package's working audio: 16 kHz mono
// float chunks. Any container and codec FFmpeg reads (WAV, MP3, M4A/AAC, MP4
// and MOV with video, FLAC, OGG, ...); the best audio stream is used.
#include "Nerova/engines/transcription_engine.h"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace nerova {

// A file FFmpeg cannot open or read: the reason, the file's name as the first
// argument (then any the reason names), and FFmpeg's own description of the
// failure, or our finding, as the detail.
class AudioFileError : public Error {
public:
    AudioFileError(ErrorReason reason, std::string fileName, std::string detail, int ffmpegCode,
                   std::vector<std::string> moreArgs = {})
        : Error(reason, std::move(detail), withFirst(std::move(fileName), std::move(moreArgs)))
        , ffmpegCode_(ffmpegCode)
    {
    }
    // The AVERROR code FFmpeg returned; 0 when the failure is our own finding.
    [[nodiscard]] int ffmpegCode() const noexcept { return ffmpegCode_; }

private:
    static std::vector<std::string> withFirst(std::string first, std::vector<std::string> rest)
    {
        rest.insert(rest.begin(), std::move(first));
        return rest;
    }

    int ffmpegCode_;
};

namespace AudioFileSource {

// Opens `file`, finds its audio and starts decoding. Everything that can fail
// before the first sample (opening, probing, no audio track, the codec, the
// resampler, a file that yields no samples at all) is thrown from here, so an
// unreadable file fails before any backend starts:
//   - AudioFileError fileNotMedia for anything but a regular file (a folder,
//     a FIFO, a device, a socket: refused without waiting on it) and for a
//     file whose format names other files to read (a playlist, a list of
//     files, an image sequence, a stream description);
//   - AudioFileError fileImplausibleRate for a sample rate outside 2 kHz to
//     1 MHz (a header claiming 1 Hz would make hours of audio out of
//     kilobytes);
//   - AudioFileError fileMissing, fileNoPermission for a file that is gone
//     or not ours to read, fileEmpty for one of zero bytes,
//     fileUnknownFormat for content that is no format FFmpeg reads (other
//     data under a media file's name, or damage beyond the header), and
//     fileCannotOpen or fileCannotRead (FFmpeg's or the system's text in the
//     detail) for any other failure to open or read it;
//   - TranscriptionError::backend(fileEmpty, the file's name) for a file
//     with no samples, (audioConverterFailed) when no resampler can be set
//     up;
//   - std::invalid_argument for a chunk size below 1.
// The returned stream carries chunks of `chunkSize` samples (the last one
// shorter) at 16000 Hz. Decoding runs on the stream's own thread about two
// seconds ahead of the reader, so memory stays bounded whatever the file's
// length. Later in the file: a damaged packet is skipped (a run of them is an
// error); a read error, or a file that ends well before the length its
// container declares (a WAV file shorter than its header says, to the
// sample), ends the stream with an AudioFileError after every sample decoded
// before it. Destroying the stream stops decoding.
// Channels are mixed down as FFmpeg's standard downmix does, except that
// stereo becomes (L + R) / 2: surround keeps its centre channel (the
// dialogue) at full level, and a sum past full scale is clipped.
// FFmpeg's own error lines go to Nerova's log, not to stderr.
// FFmpeg reads `file` through a descriptor of ours: always the local file
// itself, never a URL, a protocol or any other file.
// Any thread; blocks while it opens the file.
AudioStream load(const std::filesystem::path& file, int chunkSize);

// The length in seconds of the file's best audio stream as its container
// declares it, read without decoding (FFmpeg's estimate from the bit rate
// where the container keeps no length, as in a plain MP3). nullopt when the
// file cannot be opened, has no audio track or declares no length. Opened
// as load() opens it: the regular file itself and nothing else. A header
// may lie: lengths that matter come from the samples load() delivers. Any thread; blocks while it reads
// the file's header.
std::optional<double> duration(const std::filesystem::path& file);

// The length in seconds of the whole file as its container declares it (of
// its longest track: a video's when it outlasts its sound), which is the
// length media players give it. nullopt when the file cannot be opened, has
// no audio track or declares no length. Opened and read as duration().
std::optional<double> mediaLength(const std::filesystem::path& file);

} // namespace AudioFileSource
} // namespace nerova
