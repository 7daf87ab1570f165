#pragma once
// A session recording that lies: a valid fragment index followed by bytes
// that are not audio.
#include "Nerova/engines/recording_writer.h"
#include "support/decoded_audio.h"
#include "support/hostile_audio.h"

#include <filesystem>
#include <random>
#include <span>
#include <string>

namespace lodra::test {

// Ten seconds in one fragment whose audio bytes are replaced by noise.
inline void writeIndexThenGarbage(const std::filesystem::path& file)
{
    {
        nerova::RecordingWriter writer(file, {.fragmentMs = 60'000, .syncEveryFragments = 1});
        const auto samples = tone(16'000 * 10);
        writer.append(samples);
        writer.finish();
    }
    std::string bytes = readBytes(file);
    const auto mdat = bytes.find("mdat");
    if (mdat == std::string::npos || mdat < 4)
        return;
    std::size_t size = 0;
    for (std::size_t i = mdat - 4; i < mdat; ++i)
        size = size << 8 | static_cast<unsigned char>(bytes[i]);
    std::mt19937 random(48);
    for (std::size_t i = mdat + 4; i < mdat - 4 + size && i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(random());
    writeBytes(file, bytes);
}

} // namespace lodra::test
