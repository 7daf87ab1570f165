#pragma once
// FFmpeg reading one file that a user or another program named, through our
// own descriptor of it (see RegularFile): FFmpeg never opens anything by
// name, and a demuxer that asks to open anything more (a playlist's entries,
// a list's files, an external data reference) is refused, the attempt
// remembered. Internal to the package; one thread at a time.
#include "Nerova/core/regular_file.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <memory>
#include <string>

namespace nerova {

class FfmpegFileInput {
public:
    explicit FfmpegFileInput(RegularFile file);
    FfmpegFileInput(const FfmpegFileInput&) = delete;
    FfmpegFileInput& operator=(const FfmpegFileInput&) = delete;

    // Opens the demuxer: `demuxer` forces one (null: FFmpeg probes, with
    // `hint`, the file's name, for its extension; nothing opens it),
    // `options` as avformat_open_input takes them. Returns FFmpeg's code.
    int open(const char* hint, const AVInputFormat* demuxer, AVDictionary** options);

    [[nodiscard]] AVFormatContext* format() const { return format_.get(); }
    [[nodiscard]] const RegularFile& file() const { return file_; }
    // Whether the demuxer tried to open another file or URL, and which it
    // was (empty before).
    [[nodiscard]] bool reachedOut() const { return reachedOut_; }
    [[nodiscard]] const std::string& reachingDemuxer() const { return demuxer_; }

private:
    static int readPacket(void* opaque, uint8_t* into, int size);
    static int64_t seek(void* opaque, int64_t offset, int whence);
    static int refuseOpen(AVFormatContext* s, AVIOContext** pb, const char* url, int flags, AVDictionary** options);

    struct IoFreer {
        void operator()(AVIOContext* io) const;
    };
    struct FormatCloser {
        void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
    };

    bool reachedOut_ = false;
    std::string demuxer_; // the one that tried
    // Freed in reverse: the demuxer, then its I/O, then the descriptor.
    RegularFile file_;
    std::unique_ptr<AVIOContext, IoFreer> io_;
    std::unique_ptr<AVFormatContext, FormatCloser> format_;
};

} // namespace nerova
