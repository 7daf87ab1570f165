#include "Nerova/engines/recording_reader.h"

#include "Nerova/engines/aac_encoding.h"
#include "Nerova/engines/audio_file_writer.h"
#include "Nerova/engines/ffmpeg_file_input.h"
#include "Nerova/engines/ffmpeg_log.h"

#include <algorithm>
#include <cerrno>
#include <string>

namespace nerova {
namespace {

struct DecoderFreer {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};

[[noreturn]] void refuse(const std::string& name, const std::string& why)
{
    throw Error(ErrorReason::fileSystem, name + ": " + why);
}

// A recording as FFmpeg reads it (FfmpegFileInput) with its MP4 demuxer and
// nothing else, and the AAC decoder that every packet passes before it
// counts. One thread at a time.
class RecordingInput {
public:
    RecordingInput(RegularFile file, std::string name)
        : name_(std::move(name))
        , packet_(av_packet_alloc())
        , frame_(av_frame_alloc())
    {
        routeFfmpegLogOnce();
        if (!file)
            refuse(name_, file.why());
        if (file.size() > maxRecordingFileBytes)
            refuse(name_, "larger than any recording (" + std::to_string(file.size()) + " bytes)");
        if (!packet_ || !frame_)
            aac::fail(name_, "packet", AVERROR(ENOMEM));
        input_ = std::make_unique<FfmpegFileInput>(std::move(file));
        AVDictionary* options = nullptr;
        av_dict_set(&options, "protocol_whitelist", "file", 0);
        av_dict_set(&options, "format_whitelist", "mov,mp4,m4a,3gp,3g2,mj2", 0);
        av_dict_set(&options, "enable_drefs", "0", 0);
        // The MP4 demuxer, whatever the file says it is.
        const int opened = input_->open(name_.c_str(), av_find_input_format("mov"), &options);
        av_dict_free(&options);
        if (input_->reachedOut())
            refuse(name_, "names other files to read");
        if (opened < 0)
            aac::fail(name_, "open", opened);
        AVFormatContext* format = input_->format();
        index_ = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (index_ < 0)
            aac::fail(name_, "no audio", index_);
        const AVCodecParameters& par = *format->streams[index_]->codecpar;
        if (par.codec_id != AV_CODEC_ID_AAC || par.sample_rate != recordingSampleRate || par.ch_layout.nb_channels != 1)
            refuse(name_, "not a recording's audio (AAC, 16 kHz, mono)");
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
        decoder_.reset(codec ? avcodec_alloc_context3(codec) : nullptr);
        if (!decoder_)
            aac::fail(name_, "decoder", AVERROR_DECODER_NOT_FOUND);
        if (const int r = avcodec_parameters_to_context(decoder_.get(), &par); r < 0)
            aac::fail(name_, "decoder", r);
        // Any damage ends the audio rather than being decoded around.
        decoder_->err_recognition = AV_EF_EXPLODE | AV_EF_BITSTREAM | AV_EF_BUFFER | AV_EF_CRCCHECK;
        if (const int r = avcodec_open2(decoder_.get(), codec, nullptr); r < 0)
            aac::fail(name_, "decoder", r);
    }
    RecordingInput(const RecordingInput&) = delete;
    RecordingInput& operator=(const RecordingInput&) = delete;

    [[nodiscard]] AVStream& stream() const { return *input_->format()->streams[index_]; }
    [[nodiscard]] const std::string& name() const { return name_; }

    // The next packet whose audio decodes as the recording's own, with that
    // audio in frame(); none at the end, at the first packet that does not
    // decode so, and past the longest recording.
    AVPacket* next()
    {
        av_packet_unref(packet_.get());
        while (decoded_ < maxRecordingSamples + 2048 && av_read_frame(input_->format(), packet_.get()) >= 0) {
            if (packet_->stream_index != index_) {
                av_packet_unref(packet_.get());
                continue;
            }
            if (packet_->flags & AV_PKT_FLAG_CORRUPT || packet_->size == 0 || !decodes(*packet_))
                break;
            decoded_ += frame_->nb_samples;
            return packet_.get();
        }
        av_packet_unref(packet_.get());
        return nullptr;
    }
    [[nodiscard]] const AVFrame& frame() const { return *frame_; }

private:
    // One AAC frame of 16 kHz mono audio, decoded without a complaint.
    bool decodes(const AVPacket& packet)
    {
        av_frame_unref(frame_.get());
        if (avcodec_send_packet(decoder_.get(), &packet) < 0)
            return false;
        if (avcodec_receive_frame(decoder_.get(), frame_.get()) < 0)
            return false;
        const AVFrame& f = *frame_;
        return f.nb_samples > 0 && f.nb_samples <= 2048 && f.sample_rate == recordingSampleRate
            && f.ch_layout.nb_channels == 1 && f.format == AV_SAMPLE_FMT_FLTP && f.decode_error_flags == 0
            && !(f.flags & AV_FRAME_FLAG_CORRUPT);
    }

    std::string name_;
    std::unique_ptr<FfmpegFileInput> input_;
    std::unique_ptr<AVCodecContext, DecoderFreer> decoder_;
    aac::PacketPtr packet_;
    std::unique_ptr<AVFrame, FrameFreer> frame_;
    int index_ = -1;
    std::int64_t decoded_ = 0;
};

std::string nameOf(const std::filesystem::path& file)
{
    return file.filename().string();
}

// Copies the packets; returns the samples they hold (priming included).
std::int64_t copyPackets(RecordingInput& reader, const std::filesystem::path& temporary)
{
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
    const std::int64_t delay
        = av_rescale_q(aac::primingSamples(), AVRational{1, recordingSampleRate}, out->time_base);
    const std::int64_t frame = av_rescale_q(in.codecpar->frame_size > 0 ? in.codecpar->frame_size : 1024,
                                            AVRational{1, recordingSampleRate}, out->time_base);
    // One packet is held back until the next one says how long it lasts
    // (the demuxer leaves some durations out; the muxer needs them all).
    aac::PacketPtr held(av_packet_alloc());
    if (!held)
        aac::fail(temporary, "packet", AVERROR(ENOMEM));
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
        refuse(reader.name(), "no audio");
    if ((r = av_write_trailer(output.get())) < 0)
        aac::fail(temporary, "trailer", r);
    if ((r = avio_closep(&output->pb)) < 0)
        aac::fail(temporary, "close", r);
    return av_rescale_q(end, out->time_base, AVRational{1, recordingSampleRate});
}

} // namespace

std::int64_t remuxRecording(RegularFile source, const std::filesystem::path& target)
{
    RecordingInput reader(std::move(source), nameOf(target));
    const std::filesystem::path temporary = aac::temporaryName(target);
    std::int64_t samples = 0;
    try {
        samples = copyPackets(reader, temporary);
        aac::flushToDisk(temporary);
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw;
    }
    aac::moveIntoPlace(temporary, target);
    return std::max<std::int64_t>(0, samples - aac::primingSamples());
}

std::int64_t remuxRecording(const std::filesystem::path& source, const std::filesystem::path& target)
{
    RegularFile file = RegularFile::openNoFollow(source);
    if (!file)
        refuse(nameOf(source), file.why());
    return remuxRecording(std::move(file), target);
}

std::int64_t recordingSamples(RegularFile source)
{
    if (!source)
        return 0;
    try {
        RecordingInput reader(std::move(source), "recording");
        const AVStream& stream = reader.stream();
        const std::int64_t frame = av_rescale_q(stream.codecpar->frame_size > 0 ? stream.codecpar->frame_size : 1024,
                                                AVRational{1, recordingSampleRate}, stream.time_base);
        std::int64_t end = 0;
        while (AVPacket* packet = reader.next()) {
            const std::int64_t pts = packet->pts == AV_NOPTS_VALUE ? end : packet->pts;
            end = std::max(end, pts + (packet->duration > 0 ? packet->duration : frame));
        }
        const std::int64_t samples = av_rescale_q(end, stream.time_base, AVRational{1, recordingSampleRate});
        return std::clamp<std::int64_t>(samples - aac::primingSamples(), 0, maxRecordingSamples);
    } catch (const std::exception&) {
        return 0;
    }
}

std::int64_t recordingSamples(const std::filesystem::path& source)
{
    return recordingSamples(RegularFile::openNoFollow(source));
}

std::int64_t decodeRecording(RegularFile source, std::int64_t from,
                             const std::function<bool(std::span<const float>)>& sink)
{
    RecordingInput reader(std::move(source), "recording");
    // The priming comes first: position 0 is the first sample after it.
    std::int64_t at = -aac::primingSamples();
    std::int64_t handed = 0;
    while (reader.next()) {
        const AVFrame& frame = reader.frame();
        const auto* samples = reinterpret_cast<const float*>(frame.extended_data[0]);
        const std::int64_t count = frame.nb_samples;
        const std::int64_t skip = std::clamp<std::int64_t>(std::max<std::int64_t>(from, 0) - at, 0, count);
        const std::int64_t take = std::min(count - skip, maxRecordingSamples - std::max<std::int64_t>(at + skip, 0));
        at += count;
        if (take <= 0)
            continue;
        handed += take;
        if (!sink(std::span<const float>(samples + skip, static_cast<std::size_t>(take))))
            break;
    }
    return handed;
}

std::vector<float> decodeRecording(RegularFile source)
{
    std::vector<float> samples;
    decodeRecording(std::move(source), 0, [&](std::span<const float> frame) {
        samples.insert(samples.end(), frame.begin(), frame.end());
        return true;
    });
    return samples;
}

} // namespace nerova
