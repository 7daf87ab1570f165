#pragma once
// Speech-like test audio at 16 kHz: voiced stretches of 1.5–6 s (two
// partials over a little noise) between pauses of 0.6–1.5 s, so that
// segmenters and encoders see something like a conversation.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

namespace lodra::bench {

inline std::vector<float> speechLikeAudio(double seconds, unsigned seed, float noiseLevel)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> speechLen(1.5, 6.0), pauseLen(0.6, 1.5), pitch(120, 400);
    std::normal_distribution<float> noise(0.0F, noiseLevel);
    const auto total = static_cast<std::size_t>(seconds * 16000);
    std::vector<float> audio;
    audio.reserve(total);
    bool speech = false;
    while (audio.size() < total) {
        const auto n = static_cast<std::size_t>((speech ? speechLen(rng) : pauseLen(rng)) * 16000);
        const double f = pitch(rng);
        for (std::size_t i = 0; i < n && audio.size() < total; ++i) {
            const double t = static_cast<double>(i) / 16000;
            float v = noise(rng);
            if (speech)
                v += static_cast<float>(0.2 * std::sin(2 * M_PI * f * t) + 0.1 * std::sin(2 * M_PI * 2.3 * f * t));
            audio.push_back(v);
        }
        speech = !speech;
    }
    return audio;
}

// Writes 16 kHz mono samples as a 16-bit PCM WAV file.
inline void writeWav(const std::filesystem::path& file, const std::vector<float>& samples)
{
    std::ofstream out(file, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const auto bytes = static_cast<std::uint32_t>(samples.size() * 2);
    out.write("RIFF", 4);
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(16000);
    u32(32000);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(bytes);
    for (float s : samples)
        u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::clamp(s, -1.0F, 1.0F) * 32767.0F)));
}

} // namespace lodra::bench
