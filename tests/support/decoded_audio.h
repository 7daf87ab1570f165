#pragma once
// Audio for the tests that write recordings, and what a written file decodes
// to.
#include "Nerova/engines/audio_file_source.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace lodra::test {

// `n` samples of a 440 Hz tone at 16 kHz.
inline std::vector<float> tone(std::size_t n)
{
    std::vector<float> s(n);
    for (std::size_t i = 0; i < n; ++i)
        s[i] = 0.3F * static_cast<float>(std::sin(2 * M_PI * 440.0 * static_cast<double>(i) / 16000.0));
    return s;
}

// How many 16 kHz samples `file` decodes to.
inline std::int64_t decodedSamples(const std::filesystem::path& file)
{
    std::int64_t n = 0;
    auto stream = nerova::AudioFileSource::load(file, 16000);
    while (auto chunk = stream.next())
        n += static_cast<std::int64_t>(chunk->samples.size());
    return n;
}

// The 16 kHz samples `file` decodes to (a session's recording keeps the
// encoder's priming, a frame of silence, at its start).
inline std::vector<float> decodedAudio(const std::filesystem::path& file)
{
    std::vector<float> samples;
    auto stream = nerova::AudioFileSource::load(file, 16000);
    while (auto chunk = stream.next())
        samples.insert(samples.end(), chunk->samples.begin(), chunk->samples.end());
    return samples;
}

} // namespace lodra::test
