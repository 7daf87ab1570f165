#include "Nerova/engines/audio_file_source.h"

#include "Nerova/core/log.h"
#include "Nerova/core/regular_file.h"
#include "Nerova/engines/ffmpeg_file_input.h"
#include "Nerova/engines/ffmpeg_log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

namespace nerova {
namespace {

constexpr int kTargetRate = 16000;
// How far decoding may run ahead of the reader, in samples (about 2 s).
constexpr int kReadAheadSamples = 32000;
constexpr size_t kBurstSamples = 8192;
// Damaged packets in a row after which a file counts as undecodable.
constexpr int kMaxDamagedInARow = 64;
// The sample rates a file may declare (telephone audio is 8 kHz, the
// highest studio rates 768 kHz).
constexpr int kMinSampleRateHz = 2000;
constexpr int kMaxSampleRateHz = 1'000'000;

std::string ffmpegText(int code)
{
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buffer, sizeof buffer);
    return buffer;
}

// What the system's or FFmpeg's error `code` means to the user where the
// file itself is concerned (gone, or not ours to read), else `otherwise`.
ErrorReason fileReason(int code, ErrorReason otherwise)
{
    if (code == AVERROR(ENOENT) || code == AVERROR(ENOTDIR))
        return ErrorReason::fileMissing;
    if (code == AVERROR(EACCES) || code == AVERROR(EPERM))
        return ErrorReason::fileNoPermission;
    return otherwise;
}

// Whether FFmpeg's answer to opening or probing a file says its content is
// no format it reads: other data under a media file's name ("Invalid data
// found when processing input", or the "Invalid argument" of a demuxer
// given text), or a file damaged beyond its header.
bool unreadableContent(int code)
{
    return code == AVERROR_INVALIDDATA || code == AVERROR(EINVAL) || code == AVERROR_DEMUXER_NOT_FOUND
        || code == AVERROR_EOF;
}

// Where a WAV file's header says its samples begin and end, as byte
// offsets, or nothing when the header leaves the length open (0, or the
// placeholders a writer that streams its output puts there) or is not plain
// RIFF. Read from the descriptor FFmpeg reads, at fixed offsets.
struct ByteRange {
    uint64_t begin, end;
};
std::optional<ByteRange> declaredWavData(int fd)
{
    uint64_t at = 0;
    auto readAt = [&](void* into, size_t count) {
        const ssize_t n = ::pread(fd, into, count, static_cast<off_t>(at));
        at += count;
        return n == static_cast<ssize_t>(count);
    };
    auto readLe32 = [&](uint32_t& value) {
        unsigned char b[4];
        if (!readAt(b, 4))
            return false;
        value = b[0] | (b[1] << 8) | (b[2] << 16) | (uint32_t(b[3]) << 24);
        return true;
    };
    char id[4];
    uint32_t size = 0;
    if (!readAt(id, 4) || std::string_view(id, 4) != "RIFF" || !readLe32(size) || !readAt(id, 4)
        || std::string_view(id, 4) != "WAVE")
        return std::nullopt;
    for (int chunks = 0; chunks < 64; ++chunks) {
        if (!readAt(id, 4) || !readLe32(size))
            return std::nullopt;
        if (std::string_view(id, 4) == "data") {
            if (size == 0 || size >= 0x7FFF0000u)
                return std::nullopt;
            return ByteRange{at, at + size};
        }
        at += size + (size & 1);
    }
    return std::nullopt;
}

struct CodecFreer {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct SwrFreer {
    void operator()(SwrContext* c) const { swr_free(&c); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};

// Demuxers whose input names other files or streams to read (playlists,
// lists of files, image sequences, stream descriptions): such a file is not
// itself audio, and what it names is not the file the user gave.
bool readsOtherFiles(const char* demuxerNames)
{
    static constexpr std::string_view refused[] = {"hls", "applehttp", "dash", "webm_dash_manifest", "concat",
                                                   "ffconcat", "image2", "imf", "sdp", "rtsp", "rtp", "tee"};
    std::string_view names(demuxerNames ? demuxerNames : "");
    while (!names.empty()) {
        const size_t comma = names.find(',');
        const std::string_view name = names.substr(0, comma);
        if (std::find(std::begin(refused), std::end(refused), name) != std::end(refused))
            return true;
        names = comma == std::string_view::npos ? std::string_view() : names.substr(comma + 1);
    }
    return false;
}

// One file as FFmpeg reads it (FfmpegFileInput), refused as not media when
// it names other files to read.
class MediaInput {
public:
    MediaInput(const std::filesystem::path& file, std::string name)
        : name_(std::move(name))
    {
        // Members own what they hold: a refusal thrown from here frees it.
        routeFfmpegLogOnce();
        RegularFile opened = RegularFile::open(file);
        if (!opened) {
            if (opened.refusal() == RegularFile::Refusal::notRegular)
                throw AudioFileError(ErrorReason::fileNotMedia, name_, opened.why(), 0);
            const int code = AVERROR(opened.errorNumber() ? opened.errorNumber() : EIO);
            throw AudioFileError(fileReason(code, ErrorReason::fileCannotOpen), name_, opened.why(), code);
        }
        if (opened.size() == 0)
            throw AudioFileError(ErrorReason::fileEmpty, name_, "the file is empty (0 bytes)", AVERROR_INVALIDDATA);
        input_ = std::make_unique<FfmpegFileInput>(std::move(opened));
        // No protocol either, for the demuxers that open URLs themselves.
        AVDictionary* options = nullptr;
        av_dict_set(&options, "protocol_whitelist", "file", 0);
        const int r = input_->open(file.c_str(), nullptr, &options);
        av_dict_free(&options);
        if (input_->reachedOut() || (r >= 0 && readsOtherFiles(format()->iformat->name)))
            throw notMedia();
        if (r < 0) {
            const ErrorReason reason =
                unreadableContent(r) ? ErrorReason::fileUnknownFormat : fileReason(r, ErrorReason::fileCannotOpen);
            throw AudioFileError(reason, name_, ffmpegText(r), r);
        }
        if (int found = avformat_find_stream_info(format(), nullptr); found < 0) {
            if (input_->reachedOut())
                throw notMedia();
            const ErrorReason reason = unreadableContent(found) ? ErrorReason::fileUnknownFormat
                                                                : fileReason(found, ErrorReason::fileCannotRead);
            throw AudioFileError(reason, name_, ffmpegText(found), found);
        }
        if (input_->reachedOut())
            throw notMedia();
    }

    MediaInput(const MediaInput&) = delete;
    MediaInput& operator=(const MediaInput&) = delete;

    [[nodiscard]] AVFormatContext* format() const { return input_->format(); }
    [[nodiscard]] const RegularFile& file() const { return input_->file(); }
    // Whether the demuxer tried to open another file or URL.
    [[nodiscard]] bool reachedOut() const { return input_->reachedOut(); }
    [[nodiscard]] AudioFileError notMedia() const
    {
        const std::string demuxer = !input_->reachingDemuxer().empty() ? input_->reachingDemuxer()
                                    : format() && format()->iformat    ? format()->iformat->name
                                                                       : "its";
        return AudioFileError(ErrorReason::fileNotMedia, name_, "the " + demuxer + " format names other files to read",
                              AVERROR(EPERM));
    }

private:
    std::string name_;
    std::unique_ptr<FfmpegFileInput> input_;
};

// One open file: demuxer, decoder of its best audio stream and a resampler to
// 16 kHz mono float. Used by one thread at a time.
class FileDecoder {
public:
    explicit FileDecoder(const std::filesystem::path& file)
        : name_(file.filename().string())
    {
        input_ = std::make_unique<MediaInput>(file, name_);
        format_ = input_->format();

        const AVCodec* codec = nullptr;
        streamIndex_ = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (streamIndex_ == AVERROR_STREAM_NOT_FOUND)
            throw AudioFileError(ErrorReason::fileNoAudioTrack, name_, "no audio track", streamIndex_);
        if (streamIndex_ < 0 || codec == nullptr) {
            const int r = streamIndex_ < 0 ? streamIndex_ : AVERROR_DECODER_NOT_FOUND;
            throw AudioFileError(ErrorReason::fileCannotDecode, name_, ffmpegText(r), r);
        }
        for (unsigned i = 0; i < format_->nb_streams; ++i) {
            if (static_cast<int>(i) != streamIndex_)
                format_->streams[i]->discard = AVDISCARD_ALL; // skip video packets cheaply
        }

        codec_.reset(avcodec_alloc_context3(codec));
        if (!codec_)
            throw AudioFileError(ErrorReason::fileCannotDecode, name_, ffmpegText(AVERROR(ENOMEM)),
                                 AVERROR(ENOMEM));
        int r = avcodec_parameters_to_context(codec_.get(), format_->streams[streamIndex_]->codecpar);
        if (r >= 0)
            r = avcodec_open2(codec_.get(), codec, nullptr);
        if (r < 0)
            throw AudioFileError(ErrorReason::fileCannotDecode, name_, ffmpegText(r), r);
        if (codec_->sample_rate > 0) // some decoders learn it from the first frame
            checkRate(codec_->sample_rate);

        const AVStream* stream = format_->streams[streamIndex_];
        if (format_->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE) {
            if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
                expectedSec_ = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
            else if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0)
                expectedSec_ = static_cast<double>(format_->duration) / AV_TIME_BASE;
        }

        // FFmpeg trusts a WAV header's length only when the file is that
        // long, and otherwise guesses the length from the file's size; a
        // file cut short then looks complete. The header says what it held.
        if (std::string_view(format_->iformat->name) == "wav" && stream->codecpar->block_align > 0
            && stream->codecpar->sample_rate > 0) {
            const auto data = declaredWavData(input_->file().fd());
            struct stat st {};
            const bool sized = ::fstat(input_->file().fd(), &st) == 0;
            if (data && sized && static_cast<uint64_t>(st.st_size) < data->end) {
                const double frames = static_cast<double>(data->end - data->begin) / stream->codecpar->block_align;
                expectedSec_ = frames / stream->codecpar->sample_rate;
                exactLength_ = true;
            }
        }

        packet_.reset(av_packet_alloc());
        frame_.reset(av_frame_alloc());
        if (!packet_ || !frame_)
            throw AudioFileError(ErrorReason::fileCannotDecode, name_, ffmpegText(AVERROR(ENOMEM)),
                                 AVERROR(ENOMEM));
    }

    ~FileDecoder() { av_channel_layout_uninit(&frameLayout_); }
    FileDecoder(const FileDecoder&) = delete;
    FileDecoder& operator=(const FileDecoder&) = delete;

    // Decodes until at least one sample has been appended to `out` or the
    // file has ended. Returns false once everything, including what the
    // decoder and the resampler held back, has been delivered.
    bool decodeMore(std::vector<float>& out)
    {
        const size_t before = out.size();
        while (!finished_) {
            const int r = avcodec_receive_frame(codec_.get(), frame_.get());
            if (r == 0) {
                damagedInARow_ = 0;
                convert(frame_.get(), out);
                av_frame_unref(frame_.get());
                if (out.size() > before)
                    return true;
                continue;
            }
            if (r == AVERROR_EOF) {
                drainResampler(out);
                finished_ = true;
                break;
            }
            if (r == AVERROR_INVALIDDATA) {
                skipDamaged(r);
                continue;
            }
            if (r != AVERROR(EAGAIN))
                throw AudioFileError(ErrorReason::fileCannotDecode, name_, ffmpegText(r), r);
            feedDecoder();
        }
        return out.size() > before;
    }

    // After the end: throws when the file promised clearly more audio than
    // it held (cut off mid-way). Durations that FFmpeg only guessed from the
    // bit rate are not trusted for this.
    void checkComplete() const
    {
        if (expectedSec_ <= 0)
            return;
        const double decodedSec = static_cast<double>(decodedSamples_) / kTargetRate;
        const double slack = exactLength_ ? 0.05 : std::max(0.5, 0.02 * expectedSec_);
        if (expectedSec_ - decodedSec > slack)
            throw AudioFileError(ErrorReason::fileTruncated, name_, "only " + clock(decodedSec) + " of "
                                     + clock(expectedSec_) + " could be read",
                                 AVERROR_INVALIDDATA, {clock(decodedSec), clock(expectedSec_)});
    }

private:
    // Every input sample becomes 16000 / rate output samples: a header that
    // claims 1 Hz would turn each kilobyte of a file into hours of audio
    // (and one packet into hundreds of megabytes), and a rate of billions
    // would ask the resampler for a filter of gigabytes. No real audio lies
    // outside these bounds.
    void checkRate(int rate) const
    {
        if (rate < kMinSampleRateHz || rate > kMaxSampleRateHz)
            throw AudioFileError(ErrorReason::fileImplausibleRate, name_, std::to_string(rate) + " Hz",
                                 AVERROR_INVALIDDATA, {std::to_string(rate)});
    }

    // "m:ss.t": to the tenth, so that a second read of two is not "0:00".
    static std::string clock(double sec)
    {
        const long tenths = std::lround(std::max(0.0, sec) * 10);
        char text[40];
        std::snprintf(text, sizeof text, "%ld:%02ld.%ld", tenths / 600, tenths / 10 % 60, tenths % 10);
        return text;
    }

    // A damaged packet: skipped, as players do, keeping the rest; but a
    // stream that is nothing but damage is an error.
    void skipDamaged(int code)
    {
        if (skippedPackets_++ == 0)
            logWarning("[audiofile] skipping damaged audio in \"" + name_ + "\"");
        if (++damagedInARow_ > kMaxDamagedInARow)
            throw AudioFileError(ErrorReason::fileCannotDecode, name_, ffmpegText(code), code);
    }

    void feedDecoder()
    {
        if (inputEnded_)
            throw AudioFileError(ErrorReason::fileCannotDecode, name_, "the decoder stalled", AVERROR_BUG);
        const int r = av_read_frame(format_, packet_.get());
        if (r < 0 && input_->reachedOut())
            throw input_->notMedia(); // a demuxer that opens what it names as it goes
        if (r == AVERROR_EOF) {
            inputEnded_ = true;
            avcodec_send_packet(codec_.get(), nullptr); // enter draining mode
            return;
        }
        if (r < 0)
            throw AudioFileError(fileReason(r, ErrorReason::fileCannotRead), name_, ffmpegText(r), r);
        if (packet_->stream_index != streamIndex_) {
            av_packet_unref(packet_.get());
            return;
        }
        const int sent = avcodec_send_packet(codec_.get(), packet_.get());
        av_packet_unref(packet_.get());
        if (sent == AVERROR_INVALIDDATA) {
            skipDamaged(sent);
            return;
        }
        if (sent < 0 && sent != AVERROR(EAGAIN))
            throw AudioFileError(ErrorReason::fileCannotDecode, name_, ffmpegText(sent), sent);
    }

    // (Re)creates the resampler for the frame's format. A file keeps one
    // format throughout, so this normally builds it once; should the format
    // change mid-file, what the old resampler still holds is flushed first.
    void ensureResampler(const AVFrame* frame, std::vector<float>& out)
    {
        if (swr_ && frame->sample_rate == inRate_ && frame->format == inFormat_
            && av_channel_layout_compare(&frame->ch_layout, &frameLayout_) == 0)
            return;
        drainResampler(out);
        swr_.reset();
        av_channel_layout_uninit(&frameLayout_);
        av_channel_layout_copy(&frameLayout_, &frame->ch_layout);
        AVChannelLayout inLayout{};
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels <= 0)
            av_channel_layout_default(&inLayout, std::max(1, frame->ch_layout.nb_channels));
        else
            av_channel_layout_copy(&inLayout, &frame->ch_layout);
        checkRate(frame->sample_rate);
        inRate_ = frame->sample_rate;
        inFormat_ = frame->format;

        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        SwrContext* raw = nullptr;
        int r = inRate_ > 0 ? swr_alloc_set_opts2(&raw, &mono, AV_SAMPLE_FMT_FLT, kTargetRate, &inLayout,
                                                  static_cast<AVSampleFormat>(inFormat_), inRate_, 0, nullptr)
                            : AVERROR(EINVAL);
        const int channels = inLayout.nb_channels;
        av_channel_layout_uninit(&inLayout);
        if (r >= 0) {
            swr_.reset(raw);
            // Stereo becomes (L + R) / 2, which keeps full scale and cannot
            // clip. Surround takes FFmpeg's standard downmix as it stands:
            // the centre channel, where films put the dialogue, at full
            // level and the others at -3 dB (the LFE left out). Normalising
            // that matrix as a whole would put the dialogue 10 dB or more
            // down; what the sum takes over full scale is clipped in
            // runResampler instead.
            if (channels <= 2)
                av_opt_set_double(swr_.get(), "rematrix_maxval", 1.0, 0);
            clipOutput_ = channels > 2;
            r = swr_init(swr_.get());
        } else {
            swr_free(&raw);
        }
        if (r < 0) {
            swr_.reset();
            throw TranscriptionError::backend(ErrorReason::audioConverterFailed, "cannot create converter");
        }
    }

    void convert(const AVFrame* frame, std::vector<float>& out)
    {
        ensureResampler(frame, out);
        runResampler(const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples, out);
    }

    void drainResampler(std::vector<float>& out)
    {
        if (!swr_)
            return;
        while (runResampler(nullptr, 0, out) > 0) {
        }
    }

    int runResampler(const uint8_t** input, int count, std::vector<float>& out)
    {
        const int room = swr_get_out_samples(swr_.get(), count);
        if (room <= 0)
            return 0;
        const size_t at = out.size();
        out.resize(at + static_cast<size_t>(room));
        auto* dest = reinterpret_cast<uint8_t*>(out.data() + at);
        const int made = swr_convert(swr_.get(), &dest, room, input, count);
        if (made < 0) {
            out.resize(at);
            throw TranscriptionError::backend(ErrorReason::audioConverterFailed, "convert failed: " + ffmpegText(made));
        }
        out.resize(at + static_cast<size_t>(made));
        if (clipOutput_) {
            for (auto it = out.begin() + static_cast<std::ptrdiff_t>(at); it != out.end(); ++it)
                *it = std::clamp(*it, -1.0f, 1.0f);
        }
        decodedSamples_ += static_cast<size_t>(made);
        return made;
    }

    std::string name_;
    std::unique_ptr<MediaInput> input_;
    AVFormatContext* format_ = nullptr; // input_'s
    std::unique_ptr<AVCodecContext, CodecFreer> codec_;
    std::unique_ptr<SwrContext, SwrFreer> swr_;
    std::unique_ptr<AVPacket, PacketFreer> packet_;
    std::unique_ptr<AVFrame, FrameFreer> frame_;
    AVChannelLayout frameLayout_{}; // as the decoder reports it, to notice a change
    int inRate_ = 0;
    int inFormat_ = -1;
    bool clipOutput_ = false;
    int streamIndex_ = -1;
    bool inputEnded_ = false;
    bool finished_ = false;
    long skippedPackets_ = 0;
    int damagedInARow_ = 0;
    double expectedSec_ = 0;
    bool exactLength_ = false; // expectedSec_ is what a header declares, not an estimate
    size_t decodedSamples_ = 0;
};

} // namespace

AudioStream AudioFileSource::load(const std::filesystem::path& file, int chunkSize)
{
    if (chunkSize < 1)
        throw std::invalid_argument("chunk size must be at least 1 sample, got " + std::to_string(chunkSize));

    auto decoder = std::make_unique<FileDecoder>(file);
    std::vector<float> pending;
    const bool more = decoder->decodeMore(pending); // the first samples, so a dud fails here
    if (pending.empty())
        throw TranscriptionError::backend(ErrorReason::fileEmpty, "no samples in the file", {file.filename().string()});
    if (!more)
        decoder->checkComplete();

    return spawnStream<AudioChunk>([decoder = std::move(decoder), pending = std::move(pending), more = bool(more),
                                    size = static_cast<size_t>(chunkSize)](const Sender<AudioChunk>& out) mutable {
        const size_t readAhead = std::max<size_t>(4, kReadAheadSamples / size);
        size_t pos = 0;
        auto emit = [&](size_t count) {
            AudioChunk chunk;
            chunk.sampleRate = kTargetRate;
            chunk.samples.assign(pending.begin() + static_cast<std::ptrdiff_t>(pos),
                                 pending.begin() + static_cast<std::ptrdiff_t>(pos + count));
            pos += count;
            return out.send(std::move(chunk), readAhead);
        };
        // Chunks go out in bursts of about kBurstSamples: a reader that keeps
        // up then wakes once per burst, not once per 20 ms chunk.
        const size_t burst = std::max(size, kBurstSamples);
        for (;;) {
            std::exception_ptr failure;
            try {
                while (more && pending.size() < burst)
                    more = decoder->decodeMore(pending);
            } catch (...) {
                failure = std::current_exception();
            }
            if (failure) {
                // Everything read before the failure still goes out first.
                while (pending.size() - pos >= size && emit(size)) {
                }
                if (pending.size() > pos && !out.isCancelled())
                    emit(pending.size() - pos);
                std::rethrow_exception(failure);
            }
            while (pending.size() - pos >= size) {
                if (!emit(size))
                    return; // the reader has gone
            }
            pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(pos));
            pos = 0;
            if (!more)
                break;
        }
        if (!pending.empty() && !emit(pending.size()))
            return;
        decoder->checkComplete(); // after every sample read has been delivered
    });
}

std::optional<double> AudioFileSource::duration(const std::filesystem::path& file)
{
    try {
        const MediaInput input(file, file.filename().string());
        const AVFormatContext* format = input.format();
        const int index = av_find_best_stream(input.format(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (index < 0)
            return std::nullopt;
        const AVStream* stream = format->streams[index];
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
            return static_cast<double>(stream->duration) * av_q2d(stream->time_base);
        if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
            return static_cast<double>(format->duration) / AV_TIME_BASE;
    } catch (const AudioFileError&) {
    }
    return std::nullopt;
}

std::optional<double> AudioFileSource::mediaLength(const std::filesystem::path& file)
{
    try {
        const MediaInput input(file, file.filename().string());
        const AVFormatContext* format = input.format();
        if (av_find_best_stream(input.format(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) < 0)
            return std::nullopt;
        if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
            return static_cast<double>(format->duration) / AV_TIME_BASE;
    } catch (const AudioFileError&) {
    }
    return std::nullopt;
}

} // namespace nerova
