#include "Nerova/engines/audio_file_writer.h"

#include "Nerova/engines/aac_encoding.h"

#include <stdexcept>
#include <string>

namespace nerova::AudioFileWriter {
namespace {

// Encodes into `path`; throws on any failure.
void encode(const std::filesystem::path& path, std::span<const float> samples)
{
    aac::FormatPtr format = aac::makeM4aOutput(path);
    aac::Encoder encoder(*format, path);

    // Only a local file is written, whatever the name looks like.
    const std::string url = "file:" + path.string();
    int r = avio_open(&format->pb, url.c_str(), AVIO_FLAG_WRITE);
    if (r < 0)
        aac::fail(path, "create", r);
    if ((r = avformat_write_header(format.get(), nullptr)) < 0)
        aac::fail(path, "header", r);

    const auto write = [&](AVPacket& packet) {
        if (const int w = av_interleaved_write_frame(format.get(), &packet); w < 0)
            aac::fail(path, "write", w);
    };
    encoder.encode(samples, write);
    encoder.flush(write);
    if ((r = av_write_trailer(format.get())) < 0)
        aac::fail(path, "trailer", r);
    if ((r = avio_closep(&format->pb)) < 0)
        aac::fail(path, "close", r);
}

} // namespace

void writeM4a(const std::filesystem::path& file, std::span<const float> samples)
{
    if (samples.empty())
        throw std::invalid_argument("no samples to write");
    const std::filesystem::path temporary = aac::temporaryName(file);
    try {
        encode(temporary, samples);
        aac::flushToDisk(temporary);
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw;
    }
    aac::moveIntoPlace(temporary, file);
}

} // namespace nerova::AudioFileWriter
