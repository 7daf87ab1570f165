#pragma once
// What the two recording writers share (AudioFileWriter, RecordingWriter):
// the AAC encoder as the recordings use it, the ".m4a" output, the hidden
// temporary names of files that are renamed into place once whole, and the
// flush to the disk before that rename. Internal to the package.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "Nerova/engines/audio_file_writer.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace nerova::aac {

std::string ffmpegText(int code);
// Throws Error(fileSystem) "<file>: <step>: <FFmpeg's text>"; Error(diskFull)
// with the same detail when the disk had no room.
[[noreturn]] void fail(const std::filesystem::path& file, const std::string& step, int code);

struct FormatCloser {
    void operator()(AVFormatContext* f) const;
};
using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;
struct PacketCloser {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketCloser>;

// A ".m4a" output ("ipod", FFmpeg's muxer for MPEG-4 audio with the M4A
// brand) for `file`, not opened yet. Throws.
FormatPtr makeM4aOutput(const std::filesystem::path& file);

// FFmpeg's own AAC encoder at the recordings' settings, fed with samples of
// any count: it keeps what does not fill a frame until the next call or
// flush(). Each packet goes to the `write` callback with its timestamps in
// the stream's time base (1/16000) and its stream index set.
class Encoder {
public:
    using PacketSink = std::function<void(AVPacket&)>;
    // Sets up the encoder and adds its stream to `output`. Throws.
    Encoder(AVFormatContext& output, const std::filesystem::path& file);
    ~Encoder();
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    void encode(std::span<const float> samples, const PacketSink& write);
    // The last, shorter frame and what the encoder still holds.
    void flush(const PacketSink& write);

    [[nodiscard]] std::int64_t samplesIn() const { return samplesIn_; }
    // The samples the encoder puts before the audio (its priming).
    [[nodiscard]] int delay() const;
    [[nodiscard]] AVStream& stream() const { return *stream_; }

private:
    void sendFrame(const float* samples, int count, const PacketSink& write);
    void drain(const PacketSink& write);

    std::filesystem::path file_;
    AVCodecContext* codec_ = nullptr;
    AVStream* stream_ = nullptr;
    AVFrame* frame_ = nullptr;
    PacketPtr packet_;
    int frameSize_ = 1024;
    std::vector<float> pending_; // fewer samples than one frame
    std::int64_t samplesIn_ = 0;
    std::int64_t nextPts_ = 0;
};

// The samples the recordings' encoder puts before the audio (its priming):
// a fragmented recording keeps them at its start (it has no edit list to
// skip them); the ordinary file skips them again.
int primingSamples();

// A hidden name beside `file` for writing it whole before it is renamed
// into place ("." + name + "." + random + ".part.m4a"): no listing shows it,
// nothing takes it for a finished recording, and it still ends in ".m4a",
// the extension FFmpeg's M4A muxer expects.
std::filesystem::path temporaryName(const std::filesystem::path& file);
inline constexpr const char* temporarySuffix = AudioFileWriter::temporarySuffix;

// Puts the file's bytes on the disk, its mode kept to its owner (0600).
// Throws Error(fileSystem).
void flushToDisk(const std::filesystem::path& path);

// Renames `temporary` over `file`; on failure removes `temporary` and
// throws Error(fileSystem).
void moveIntoPlace(const std::filesystem::path& temporary, const std::filesystem::path& file);

} // namespace nerova::aac
