#include "Nerova/engines/recording_writer.h"

#include "Nerova/engines/aac_encoding.h"
#include "Nerova/engines/audio_file_writer.h"
#include "Nerova/engines/ffmpeg_log.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace nerova {
namespace {

constexpr int ioBufferBytes = 64 * 1024;

// FFmpeg 6.1 made the write callback's buffer const.
#if LIBAVFORMAT_VERSION_INT >= AV_VERSION_INT(61, 0, 0)
using WriteBuffer = const std::uint8_t*;
#else
using WriteBuffer = std::uint8_t*;
#endif

[[noreturn]] void failErrno(const std::filesystem::path& file, const std::string& step, int error)
{
    throw Error(ErrorReason::fileSystem, file.string() + ": " + step + ": " + std::strerror(error));
}

// The samples the encoder puts before the audio: the fragmented file keeps
// them at its start (it has no edit list to skip them); the ordinary file
// skips them again.
int encoderDelay()
{
    static const int delay = [] {
        aac::FormatPtr probe = aac::makeM4aOutput("probe.m4a");
        return aac::Encoder(*probe, "probe.m4a").delay();
    }();
    return delay;
}

} // namespace

struct RecordingWriter::Impl {
    std::filesystem::path file;
    Options options;
    int fd = -1;
    AVIOContext* io = nullptr;
    aac::FormatPtr format;
    std::unique_ptr<aac::Encoder> encoder;
    std::int64_t bytesWritten = 0;
    int writeError = 0;
    std::int64_t packetsEnd = 0; // source samples covered by the packets given to the muxer
    std::int64_t inFile = 0;
    int fragmentsSinceSync = 0;
    bool finished = false;

    static int write(void* opaque, WriteBuffer data, int size)
    {
        auto* self = static_cast<Impl*>(opaque);
        int left = size;
        while (left > 0) {
            const ssize_t n = ::write(self->fd, data + (size - left), static_cast<std::size_t>(left));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                self->writeError = errno;
                return AVERROR(errno);
            }
            left -= static_cast<int>(n);
        }
        self->bytesWritten += size;
        return size;
    }

    static std::int64_t seek(void* opaque, std::int64_t offset, int whence)
    {
        auto* self = static_cast<Impl*>(opaque);
        if (whence & AVSEEK_SIZE) {
            struct stat st {};
            return ::fstat(self->fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : AVERROR(errno);
        }
        const off_t at = ::lseek(self->fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
        return at < 0 ? AVERROR(errno) : static_cast<std::int64_t>(at);
    }

    void sync()
    {
        if (::fdatasync(fd) != 0)
            failErrno(file, "sync", errno);
        fragmentsSinceSync = 0;
    }

    // Pushes what the muxer wrote to the file; throws on a write failure.
    void flushIo(const char* step)
    {
        avio_flush(io);
        if (io->error < 0 || writeError != 0)
            writeError != 0 ? failErrno(file, step, writeError) : aac::fail(file, step, io->error);
    }

    void mux(AVPacket& packet)
    {
        const std::int64_t coveredBefore = packetsEnd;
        const std::int64_t bytesBefore = bytesWritten;
        const std::int64_t end = packet.pts + packet.duration;
        if (const int r = av_write_frame(format.get(), &packet); r < 0)
            aac::fail(file, "write", r);
        packetsEnd = std::max(packetsEnd, end);
        // The muxer keeps a fragment to itself until it is whole; the bytes
        // that reach the file are whole fragments of the packets before this
        // one.
        flushIo("write");
        if (bytesWritten > bytesBefore) {
            inFile = std::clamp<std::int64_t>(coveredBefore, 0, encoder->samplesIn());
            if (++fragmentsSinceSync >= options.syncEveryFragments)
                sync();
        }
    }

    void release()
    {
        format.reset(); // no trailer: the file stays as it is
        if (io != nullptr) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
};

RecordingWriter::RecordingWriter(const std::filesystem::path& file, Options options)
    : impl_(std::make_unique<Impl>())
{
    Impl& s = *impl_;
    s.file = file;
    s.options = options;
    try {
        s.format = aac::makeM4aOutput(file);
        s.encoder = std::make_unique<aac::Encoder>(*s.format, file);
        s.fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (s.fd < 0)
            failErrno(file, "create", errno);
        auto* buffer = static_cast<unsigned char*>(av_malloc(ioBufferBytes));
        s.io = buffer ? avio_alloc_context(buffer, ioBufferBytes, 1, &s, nullptr, &Impl::write, &Impl::seek) : nullptr;
        if (s.io == nullptr) {
            av_free(buffer);
            aac::fail(file, "output", AVERROR(ENOMEM));
        }
        s.format->pb = s.io;
        s.format->flags |= AVFMT_FLAG_CUSTOM_IO;

        AVDictionary* muxOptions = nullptr;
        // The header holds no sample table; each fragment brings its own.
        av_dict_set(&muxOptions, "movflags", "empty_moov+default_base_moof", 0);
        av_dict_set_int(&muxOptions, "frag_duration", static_cast<std::int64_t>(options.fragmentMs) * 1000, 0);
        const int r = avformat_write_header(s.format.get(), &muxOptions);
        av_dict_free(&muxOptions);
        if (r < 0)
            aac::fail(file, "header", r);
        s.flushIo("header");
        s.sync();
    } catch (...) {
        s.release();
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        throw;
    }
}

RecordingWriter::~RecordingWriter()
{
    impl_->release();
}

void RecordingWriter::append(std::span<const float> samples)
{
    Impl& s = *impl_;
    if (s.finished || samples.empty())
        return;
    s.encoder->encode(samples, [&s](AVPacket& packet) { s.mux(packet); });
}

void RecordingWriter::finish()
{
    Impl& s = *impl_;
    if (s.finished)
        return;
    s.finished = true;
    s.encoder->flush([&s](AVPacket& packet) { s.mux(packet); });
    if (const int r = av_write_trailer(s.format.get()); r < 0)
        aac::fail(s.file, "trailer", r);
    s.flushIo("trailer");
    s.sync();
    s.inFile = s.encoder->samplesIn();
    s.release();
}

std::int64_t RecordingWriter::samplesAppended() const
{
    return impl_->encoder ? impl_->encoder->samplesIn() : 0;
}

std::int64_t RecordingWriter::samplesInFile() const
{
    return impl_->inFile;
}

namespace {

struct InputCloser {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};

// The AAC packets of a recording, in order, up to where it was cut (a packet
// cut short ends it: the rest is gone).
class PacketReader {
public:
    explicit PacketReader(const std::filesystem::path& source)
        : packet_(av_packet_alloc())
    {
        AVFormatContext* raw = nullptr;
        const std::string url = "file:" + source.string();
        if (const int r = avformat_open_input(&raw, url.c_str(), nullptr, nullptr); r < 0)
            aac::fail(source, "open", r);
        input_.reset(raw);
        index_ = av_find_best_stream(input_.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (index_ < 0 || input_->streams[index_]->codecpar->codec_id != AV_CODEC_ID_AAC)
            aac::fail(source, "no AAC audio", index_ < 0 ? index_ : AVERROR_INVALIDDATA);
        if (!packet_)
            aac::fail(source, "packet", AVERROR(ENOMEM));
    }
    [[nodiscard]] AVStream& stream() const { return *input_->streams[index_]; }
    // The next packet, or none at the end.
    AVPacket* next()
    {
        av_packet_unref(packet_.get());
        while (av_read_frame(input_.get(), packet_.get()) >= 0) {
            if (packet_->stream_index != index_) {
                av_packet_unref(packet_.get());
                continue;
            }
            if (packet_->flags & AV_PKT_FLAG_CORRUPT || packet_->size == 0)
                break;
            return packet_.get();
        }
        av_packet_unref(packet_.get());
        return nullptr;
    }

private:
    std::unique_ptr<AVFormatContext, InputCloser> input_;
    int index_ = -1;
    aac::PacketPtr packet_;
};

// Copies the packets; returns the samples they hold (priming included).
std::int64_t copyPackets(const std::filesystem::path& source, const std::filesystem::path& temporary)
{
    PacketReader reader(source);
    AVStream& in = reader.stream();
    aac::FormatPtr output = aac::makeM4aOutput(temporary);
    AVStream* out = avformat_new_stream(output.get(), nullptr);
    if (out == nullptr)
        aac::fail(temporary, "stream", AVERROR(ENOMEM));
    int r = avcodec_parameters_copy(out->codecpar, in.codecpar);
    if (r < 0)
        aac::fail(temporary, "stream parameters", r);
    out->codecpar->codec_tag = 0;
    out->time_base = in.time_base;
    const std::string outUrl = "file:" + temporary.string();
    if ((r = avio_open(&output->pb, outUrl.c_str(), AVIO_FLAG_WRITE)) < 0)
        aac::fail(temporary, "create", r);
    if ((r = avformat_write_header(output.get(), nullptr)) < 0)
        aac::fail(temporary, "header", r);

    // The priming back before the start, where the ordinary file's edit
    // list skips it, as the encoder wrote it.
    const std::int64_t delay = av_rescale_q(encoderDelay(), AVRational{1, recordingSampleRate}, out->time_base);
    const std::int64_t frame = av_rescale_q(in.codecpar->frame_size > 0 ? in.codecpar->frame_size : 1024,
                                            AVRational{1, recordingSampleRate}, out->time_base);
    // One packet is held back until the next one says how long it lasts
    // (the demuxer leaves some durations out; the muxer needs them all).
    aac::PacketPtr held(av_packet_alloc());
    if (!held)
        aac::fail(source, "packet", AVERROR(ENOMEM));
    bool holding = false;
    std::int64_t end = 0;
    const auto write = [&](AVPacket& packet) {
        end = std::max(end, packet.pts + packet.duration);
        packet.pts -= delay;
        packet.dts -= delay;
        packet.stream_index = out->index;
        packet.pos = -1;
        if (const int w = av_write_frame(output.get(), &packet); w < 0)
            aac::fail(temporary, "write", w);
        av_packet_unref(&packet);
    };
    bool any = false;
    while (AVPacket* packet = reader.next()) {
        av_packet_rescale_ts(packet, in.time_base, out->time_base);
        if (packet->pts == AV_NOPTS_VALUE)
            packet->pts = holding ? held->pts + frame : 0;
        packet->dts = packet->pts; // audio: every packet is shown as it is decoded
        if (holding) {
            if (held->duration <= 0)
                held->duration = std::max<std::int64_t>(1, packet->pts - held->pts);
            write(*held);
        }
        av_packet_move_ref(held.get(), packet);
        holding = any = true;
    }
    if (holding) {
        if (held->duration <= 0)
            held->duration = frame;
        write(*held);
    }
    if (!any)
        aac::fail(source, "no audio", AVERROR_INVALIDDATA);
    if ((r = av_write_trailer(output.get())) < 0)
        aac::fail(temporary, "trailer", r);
    if ((r = avio_closep(&output->pb)) < 0)
        aac::fail(temporary, "close", r);
    return av_rescale_q(end, out->time_base, AVRational{1, recordingSampleRate});
}

} // namespace

std::int64_t remuxRecording(const std::filesystem::path& source, const std::filesystem::path& target)
{
    routeFfmpegLogOnce();
    const std::filesystem::path temporary = aac::temporaryName(target);
    std::int64_t samples = 0;
    try {
        samples = copyPackets(source, temporary);
        aac::flushToDisk(temporary);
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw;
    }
    aac::moveIntoPlace(temporary, target);
    return std::max<std::int64_t>(0, samples - encoderDelay());
}


std::int64_t recordingSamples(const std::filesystem::path& source)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(source, ec))
        return 0;
    routeFfmpegLogOnce();
    try {
        PacketReader reader(source);
        const AVStream& stream = reader.stream();
        const std::int64_t frame = av_rescale_q(stream.codecpar->frame_size > 0 ? stream.codecpar->frame_size : 1024,
                                                AVRational{1, recordingSampleRate}, stream.time_base);
        std::int64_t end = 0;
        while (AVPacket* packet = reader.next()) {
            const std::int64_t pts = packet->pts == AV_NOPTS_VALUE ? end : packet->pts;
            end = std::max(end, pts + (packet->duration > 0 ? packet->duration : frame));
        }
        const std::int64_t samples = av_rescale_q(end, reader.stream().time_base, AVRational{1, recordingSampleRate});
        return std::max<std::int64_t>(0, samples - encoderDelay());
    } catch (const std::exception&) {
        return 0;
    }
}

} // namespace nerova
