#include "Nerova/engines/ffmpeg_file_input.h"

extern "C" {
#include <libavutil/mem.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace nerova {

void FfmpegFileInput::IoFreer::operator()(AVIOContext* io) const
{
    av_freep(&io->buffer);
    avio_context_free(&io);
}

FfmpegFileInput::FfmpegFileInput(RegularFile file)
    : file_(std::move(file))
{
}

int FfmpegFileInput::open(const char* hint, const AVInputFormat* demuxer, AVDictionary** options)
{
    constexpr int bufferSize = 64 * 1024;
    auto* buffer = static_cast<unsigned char*>(av_malloc(bufferSize));
    if (buffer)
        io_.reset(avio_alloc_context(buffer, bufferSize, 0, this, &FfmpegFileInput::readPacket, nullptr,
                                     &FfmpegFileInput::seek));
    if (!io_) {
        av_free(buffer);
        return AVERROR(ENOMEM);
    }
    AVFormatContext* format = avformat_alloc_context();
    if (!format)
        return AVERROR(ENOMEM);
    format->pb = io_.get();
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    format->opaque = this;
    format->io_open = &FfmpegFileInput::refuseOpen;
    // On failure FFmpeg frees the context (not our I/O) and nulls it.
    const int opened = avformat_open_input(&format, hint, demuxer, options);
    format_.reset(format);
    return opened;
}

int FfmpegFileInput::readPacket(void* opaque, uint8_t* into, int size)
{
    const long n = static_cast<FfmpegFileInput*>(opaque)->file_.read(into, static_cast<size_t>(size));
    if (n < 0)
        return AVERROR(errno);
    return n == 0 ? AVERROR_EOF : static_cast<int>(n);
}

int64_t FfmpegFileInput::seek(void* opaque, int64_t offset, int whence)
{
    const int fd = static_cast<FfmpegFileInput*>(opaque)->file_.fd();
    if (whence & AVSEEK_SIZE) {
        struct stat st {};
        return ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : AVERROR(errno);
    }
    const off_t at = ::lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : static_cast<int64_t>(at);
}

int FfmpegFileInput::refuseOpen(AVFormatContext* s, AVIOContext**, const char*, int, AVDictionary**)
{
    auto* self = static_cast<FfmpegFileInput*>(s->opaque);
    self->reachedOut_ = true;
    if (s->iformat && s->iformat->name)
        self->demuxer_ = s->iformat->name;
    return AVERROR(EPERM);
}

} // namespace nerova
