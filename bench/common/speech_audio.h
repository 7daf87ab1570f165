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

#include "support/wav_file.h"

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

// 16 kHz mono 16-bit PCM WAV files, as the tests write them.
using lodra::test::writeWav;

} // namespace lodra::bench
