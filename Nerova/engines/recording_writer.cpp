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
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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

} // namespace

struct RecordingWriter::Impl {
    std::filesystem::path file;
    Options options;
    int fd = -1;
    AVIOContext* io = nullptr;
    aac::FormatPtr format;
    std::unique_ptr<aac::Encoder> encoder;
    std::optional<DurableTail> disk; // the file's bytes on their way to the disk
    std::uint64_t position = 0;      // where the muxer writes next
    bool wentBack = false;           // it went back before bytes on the disk for good
    std::int64_t packetsEnd = 0;     // source samples covered by the packets given to the muxer
    std::int64_t inFile = 0;
    // The fragments not yet written: where each ends in the file, and the
    // source samples the file holds once it is there.
    std::deque<std::pair<std::uint64_t, std::int64_t>> unwritten;
    int fragmentsSinceSync = 0;
    bool finished = false;
    bool closed = false;

    // The muxer's bytes go to the tail, in memory, until written.
    static int write(void* opaque, WriteBuffer data, int size)
    {
        auto* self = static_cast<Impl*>(opaque);
        const std::string_view bytes(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
        if (self->position == self->disk->size())
            self->disk->append(bytes);
        else if (!self->disk->overwrite(self->position, bytes)) {
            self->wentBack = true;
            return AVERROR(EIO);
        }
        self->position += static_cast<std::uint64_t>(size);
        return size;
    }

    static std::int64_t seek(void* opaque, std::int64_t offset, int whence)
    {
        auto* self = static_cast<Impl*>(opaque);
        const auto size = static_cast<std::int64_t>(self->disk->size());
        if (whence & AVSEEK_SIZE)
            return size;
        std::int64_t at = offset;
        switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET: break;
        case SEEK_CUR: at += static_cast<std::int64_t>(self->position); break;
        case SEEK_END: at += size; break;
        default: return AVERROR(EINVAL);
        }
        if (at < 0 || at > size)
            return AVERROR(EINVAL);
        self->position = static_cast<std::uint64_t>(at);
        return at;
    }

    // Writes what waits (and flushes it with `sync`); the fragments that
    // reached the file count. A disk failure is kept, not thrown.
    void pushOut(bool sync)
    {
        if (sync)
            fragmentsSinceSync = 0;
        disk->push(sync);
        while (!unwritten.empty() && unwritten.front().first <= disk->written()) {
            inFile = unwritten.front().second;
            unwritten.pop_front();
        }
    }

    // Hands the muxer's buffer to the tail; throws when the muxer failed.
    void flushIo(const char* step)
    {
        avio_flush(io);
        if (wentBack)
            failErrno(file, step, ESPIPE);
        if (io->error < 0)
            aac::fail(file, step, io->error);
    }

    void mux(AVPacket& packet)
    {
        const std::int64_t coveredBefore = packetsEnd;
        const std::uint64_t sizeBefore = disk->size();
        const std::int64_t end = packet.pts + packet.duration;
        if (const int r = av_write_frame(format.get(), &packet); r < 0)
            aac::fail(file, "write", r);
        packetsEnd = std::max(packetsEnd, end);
        // The muxer keeps a fragment to itself until it is whole; the bytes
        // it hands over are whole fragments of the packets before this one.
        flushIo("write");
        if (disk->size() > sizeBefore) {
            unwritten.emplace_back(disk->size(), std::clamp<std::int64_t>(coveredBefore, 0, encoder->samplesIn()));
            pushOut(++fragmentsSinceSync >= options.syncEveryFragments);
        }
    }

    void closeWhenComplete()
    {
        if (!finished || closed || !disk->settled())
            return;
        inFile = encoder->samplesIn();
        release();
        closed = true;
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
    s.options = std::move(options);
    try {
        s.format = aac::makeM4aOutput(file);
        s.encoder = std::make_unique<aac::Encoder>(*s.format, file);
        s.fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (s.fd < 0)
            failErrno(file, "create", errno);
        s.disk.emplace(s.fd, 0, s.options.faults);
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
        av_dict_set_int(&muxOptions, "frag_duration", static_cast<std::int64_t>(s.options.fragmentMs) * 1000, 0);
        const int r = avformat_write_header(s.format.get(), &muxOptions);
        av_dict_free(&muxOptions);
        if (r < 0)
            aac::fail(file, "header", r);
        s.flushIo("header");
        s.pushOut(true);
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
    s.pushOut(true);
    s.closeWhenComplete();
}

bool RecordingWriter::retry()
{
    Impl& s = *impl_;
    if (s.closed)
        return true;
    if (!s.disk->settled())
        s.pushOut(true);
    s.closeWhenComplete();
    return !s.disk->failing();
}

bool RecordingWriter::diskFailing() const
{
    return !impl_->closed && impl_->disk && impl_->disk->failing();
}

int RecordingWriter::diskError() const
{
    return impl_->disk ? impl_->disk->lastError() : 0;
}

bool RecordingWriter::complete() const
{
    return impl_->closed;
}

std::int64_t RecordingWriter::samplesAppended() const
{
    return impl_->encoder ? impl_->encoder->samplesIn() : 0;
}

std::int64_t RecordingWriter::samplesInFile() const
{
    return impl_->inFile;
}

} // namespace nerova
