#include "Nerova/engines/audio_file_writer.h"

#include "Nerova/engines/ffmpeg_log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
}

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

namespace nerova::AudioFileWriter {
namespace {

std::string ffmpegText(int code)
{
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buffer, sizeof buffer);
    return buffer;
}

struct OutputCloser {
    void operator()(AVFormatContext* f) const
    {
        if (f->pb != nullptr)
            avio_closep(&f->pb);
        avformat_free_context(f);
    }
};
struct CodecCloser {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameCloser {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketCloser {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

[[noreturn]] void fail(const std::filesystem::path& file, const std::string& step, int code)
{
    throw Error(ErrorReason::fileSystem, file.string() + ": " + step + ": " + ffmpegText(code));
}

constexpr const char* temporarySuffix = ".part.m4a";

// A name beside `file` that starts with '.', so that no listing shows it and
// nothing takes it for a finished recording. It still ends in ".m4a", the
// extension FFmpeg's M4A muxer expects.
std::filesystem::path temporaryName(const std::filesystem::path& file)
{
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    return file.parent_path()
        / ("." + file.filename().string() + "." + std::to_string(random()) + "-" + std::to_string(++counter)
           + temporarySuffix);
}

// Puts the file's bytes on the disk before it is renamed into place, so
// that a power cut after the rename cannot leave an empty recording.
void flushToDisk(const std::filesystem::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw Error(ErrorReason::fileSystem, path.string() + ": " + std::strerror(errno));
    const int synced = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (synced != 0)
        throw Error(ErrorReason::fileSystem, path.string() + ": " + std::strerror(error));
}

// Encodes into `path`; throws on any failure.
void encode(const std::filesystem::path& path, std::span<const float> samples)
{
    routeFfmpegLogOnce();
    const AVCodec* codec = avcodec_find_encoder_by_name("aac");
    if (codec == nullptr)
        fail(path, "AAC encoder", AVERROR_ENCODER_NOT_FOUND);

    AVFormatContext* rawFormat = nullptr;
    // "ipod" is FFmpeg's muxer for .m4a: MPEG-4 audio with the M4A brand.
    int r = avformat_alloc_output_context2(&rawFormat, nullptr, "ipod", path.c_str());
    if (r < 0 || rawFormat == nullptr)
        fail(path, "output", r < 0 ? r : AVERROR(ENOMEM));
    std::unique_ptr<AVFormatContext, OutputCloser> format(rawFormat);

    std::unique_ptr<AVCodecContext, CodecCloser> encoder(avcodec_alloc_context3(codec));
    if (!encoder)
        fail(path, "encoder", AVERROR(ENOMEM));
    encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
    encoder->sample_rate = recordingSampleRate;
    encoder->bit_rate = recordingBitRate;
    av_channel_layout_default(&encoder->ch_layout, 1);
    encoder->time_base = AVRational{1, recordingSampleRate};
    if (format->oformat->flags & AVFMT_GLOBALHEADER)
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if ((r = avcodec_open2(encoder.get(), codec, nullptr)) < 0)
        fail(path, "open encoder", r);

    AVStream* stream = avformat_new_stream(format.get(), nullptr);
    if (stream == nullptr)
        fail(path, "stream", AVERROR(ENOMEM));
    stream->time_base = encoder->time_base;
    if ((r = avcodec_parameters_from_context(stream->codecpar, encoder.get())) < 0)
        fail(path, "stream parameters", r);

    // Only a local file is written, whatever the name looks like.
    const std::string url = "file:" + path.string();
    if ((r = avio_open(&format->pb, url.c_str(), AVIO_FLAG_WRITE)) < 0)
        fail(path, "create", r);
    if ((r = avformat_write_header(format.get(), nullptr)) < 0)
        fail(path, "header", r);

    std::unique_ptr<AVPacket, PacketCloser> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameCloser> frame(av_frame_alloc());
    if (!packet || !frame)
        fail(path, "buffers", AVERROR(ENOMEM));

    auto drain = [&] {
        for (;;) {
            const int got = avcodec_receive_packet(encoder.get(), packet.get());
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return;
            if (got < 0)
                fail(path, "encode", got);
            av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (const int w = av_interleaved_write_frame(format.get(), packet.get()); w < 0)
                fail(path, "write", w);
        }
    };

    // One encoder frame (1024 samples) at a time: memory stays at the
    // encoder's own buffers whatever the recording's length.
    const int frameSize = encoder->frame_size > 0 ? encoder->frame_size : 1024;
    std::size_t offset = 0;
    while (offset < samples.size()) {
        const auto count = static_cast<int>(std::min<std::size_t>(frameSize, samples.size() - offset));
        frame->nb_samples = count;
        frame->format = encoder->sample_fmt;
        frame->sample_rate = encoder->sample_rate;
        if ((r = av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout)) < 0)
            fail(path, "frame", r);
        if ((r = av_frame_get_buffer(frame.get(), 0)) < 0)
            fail(path, "frame", r);
        std::memcpy(frame->data[0], samples.data() + offset, static_cast<std::size_t>(count) * sizeof(float));
        frame->pts = static_cast<std::int64_t>(offset);
        if ((r = avcodec_send_frame(encoder.get(), frame.get())) < 0)
            fail(path, "encode", r);
        av_frame_unref(frame.get());
        drain();
        offset += static_cast<std::size_t>(count);
    }
    if ((r = avcodec_send_frame(encoder.get(), nullptr)) < 0)
        fail(path, "flush", r);
    drain();
    if ((r = av_write_trailer(format.get())) < 0)
        fail(path, "trailer", r);
    if ((r = avio_closep(&format->pb)) < 0)
        fail(path, "close", r);
}

} // namespace

void writeM4a(const std::filesystem::path& file, std::span<const float> samples)
{
    if (samples.empty())
        throw std::invalid_argument("no samples to write");
    const std::filesystem::path temporary = temporaryName(file);
    try {
        encode(temporary, samples);
        flushToDisk(temporary);
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw;
    }
    std::error_code ec;
    std::filesystem::rename(temporary, file, ec);
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw Error(ErrorReason::fileSystem, file.string() + ": " + ec.message());
    }
}

int removeStaleTemporaryFiles(const std::filesystem::path& folder)
{
    int removed = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const std::string_view suffix = temporarySuffix;
        if (name.size() > suffix.size() + 1 && name.front() == '.' && name.ends_with(suffix)
            && it->is_regular_file(ec)) {
            std::error_code ignored;
            if (std::filesystem::remove(it->path(), ignored))
                ++removed;
        }
    }
    return removed;
}

} // namespace nerova::AudioFileWriter
