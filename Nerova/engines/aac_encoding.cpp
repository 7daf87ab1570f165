#include "Nerova/engines/aac_encoding.h"

#include "Nerova/engines/audio_file_writer.h"
#include "Nerova/engines/ffmpeg_log.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

namespace nerova::aac {

std::string ffmpegText(int code)
{
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buffer, sizeof buffer);
    return buffer;
}

namespace {

bool noRoom(int error)
{
    return error == ENOSPC || error == EDQUOT;
}

} // namespace

void fail(const std::filesystem::path& file, const std::string& step, int code)
{
    const std::string detail = file.string() + ": " + step + ": " + ffmpegText(code);
    if (noRoom(AVUNERROR(code)))
        throw Error(ErrorReason::diskFull, detail, {file.filename().string()});
    throw Error(ErrorReason::fileSystem, detail);
}

void FormatCloser::operator()(AVFormatContext* f) const
{
    if (f->pb != nullptr && !(f->flags & AVFMT_FLAG_CUSTOM_IO))
        avio_closep(&f->pb);
    avformat_free_context(f);
}

FormatPtr makeM4aOutput(const std::filesystem::path& file)
{
    routeFfmpegLogOnce();
    AVFormatContext* raw = nullptr;
    const int r = avformat_alloc_output_context2(&raw, nullptr, "ipod", file.c_str());
    if (r < 0 || raw == nullptr)
        fail(file, "output", r < 0 ? r : AVERROR(ENOMEM));
    return FormatPtr(raw);
}

Encoder::Encoder(AVFormatContext& output, const std::filesystem::path& file)
    : file_(file)
    , packet_(av_packet_alloc())
{
    const AVCodec* codec = avcodec_find_encoder_by_name("aac");
    if (codec == nullptr)
        fail(file, "AAC encoder", AVERROR_ENCODER_NOT_FOUND);
    codec_ = avcodec_alloc_context3(codec);
    frame_ = av_frame_alloc();
    if (codec_ == nullptr || frame_ == nullptr || !packet_)
        fail(file, "encoder", AVERROR(ENOMEM));
    codec_->sample_fmt = AV_SAMPLE_FMT_FLTP;
    codec_->sample_rate = recordingSampleRate;
    codec_->bit_rate = recordingBitRate;
    av_channel_layout_default(&codec_->ch_layout, 1);
    codec_->time_base = AVRational{1, recordingSampleRate};
    if (output.oformat->flags & AVFMT_GLOBALHEADER)
        codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int r = avcodec_open2(codec_, codec, nullptr);
    if (r < 0)
        fail(file, "open encoder", r);
    if (codec_->frame_size > 0)
        frameSize_ = codec_->frame_size;

    stream_ = avformat_new_stream(&output, nullptr);
    if (stream_ == nullptr)
        fail(file, "stream", AVERROR(ENOMEM));
    stream_->time_base = codec_->time_base;
    if ((r = avcodec_parameters_from_context(stream_->codecpar, codec_)) < 0)
        fail(file, "stream parameters", r);
}

Encoder::~Encoder()
{
    av_frame_free(&frame_);
    avcodec_free_context(&codec_);
}

int Encoder::delay() const
{
    return codec_->initial_padding;
}

void Encoder::drain(const PacketSink& write)
{
    for (;;) {
        const int got = avcodec_receive_packet(codec_, packet_.get());
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
            return;
        if (got < 0)
            fail(file_, "encode", got);
        av_packet_rescale_ts(packet_.get(), codec_->time_base, stream_->time_base);
        packet_->stream_index = stream_->index;
        write(*packet_);
        av_packet_unref(packet_.get());
    }
}

void Encoder::sendFrame(const float* samples, int count, const PacketSink& write)
{
    frame_->nb_samples = count;
    frame_->format = codec_->sample_fmt;
    frame_->sample_rate = codec_->sample_rate;
    int r = av_channel_layout_copy(&frame_->ch_layout, &codec_->ch_layout);
    if (r < 0 || (r = av_frame_get_buffer(frame_, 0)) < 0)
        fail(file_, "frame", r);
    std::memcpy(frame_->data[0], samples, static_cast<std::size_t>(count) * sizeof(float));
    frame_->pts = nextPts_;
    nextPts_ += count;
    r = avcodec_send_frame(codec_, frame_);
    av_frame_unref(frame_);
    if (r < 0)
        fail(file_, "encode", r);
    drain(write);
}

void Encoder::encode(std::span<const float> samples, const PacketSink& write)
{
    samplesIn_ += static_cast<std::int64_t>(samples.size());
    const auto frame = static_cast<std::size_t>(frameSize_);
    if (!pending_.empty()) {
        const std::size_t take = std::min(frame - pending_.size(), samples.size());
        pending_.insert(pending_.end(), samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(take));
        samples = samples.subspan(take);
        if (pending_.size() < frame)
            return;
        sendFrame(pending_.data(), frameSize_, write);
        pending_.clear();
    }
    // One encoder frame at a time: memory stays at the encoder's own buffers
    // whatever the recording's length.
    while (samples.size() >= frame) {
        sendFrame(samples.data(), frameSize_, write);
        samples = samples.subspan(frame);
    }
    pending_.assign(samples.begin(), samples.end());
}

void Encoder::flush(const PacketSink& write)
{
    if (!pending_.empty()) {
        sendFrame(pending_.data(), static_cast<int>(pending_.size()), write);
        pending_.clear();
    }
    if (const int r = avcodec_send_frame(codec_, nullptr); r < 0 && r != AVERROR_EOF)
        fail(file_, "flush", r);
    drain(write);
}

int primingSamples()
{
    static const int delay = [] {
        FormatPtr probe = makeM4aOutput("probe.m4a");
        return Encoder(*probe, "probe.m4a").delay();
    }();
    return delay;
}

std::filesystem::path temporaryName(const std::filesystem::path& file)
{
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    return file.parent_path()
        / ("." + file.filename().string() + "." + std::to_string(random()) + "-" + std::to_string(++counter)
           + temporarySuffix);
}

void flushToDisk(const std::filesystem::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw Error(ErrorReason::fileSystem, path.string() + ": " + std::strerror(errno));
    // FFmpeg creates its files with mode 0666 under the umask: the user's
    // voice is kept to its owner.
    const int synced = ::fchmod(fd, 0600) == 0 ? ::fsync(fd) : -1;
    const int error = errno;
    ::close(fd);
    if (synced != 0 && noRoom(error))
        throw Error(ErrorReason::diskFull, path.string() + ": " + std::strerror(error), {path.filename().string()});
    if (synced != 0)
        throw Error(ErrorReason::fileSystem, path.string() + ": " + std::strerror(error));
}

void moveIntoPlace(const std::filesystem::path& temporary, const std::filesystem::path& file)
{
    std::error_code ec;
    std::filesystem::rename(temporary, file, ec);
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw Error(ErrorReason::fileSystem, file.string() + ": " + ec.message());
    }
}

} // namespace nerova::aac
