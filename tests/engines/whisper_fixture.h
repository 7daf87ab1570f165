#pragma once
// The tiny Whisper models the build generates (tests/fixtures/whisper_model.py)
// and audio to feed them.
#include "Nerova/engines/transcription_types.h"
#include "Nerova/engines/whisper_tuning.h"
#include "support/test_env.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

namespace lodra::test {

// Folder of a generated variant: "tiny-en" emits " hello world", "tiny-zh"
// emits 說話這是測試 (話 split across two tokens).
inline std::filesystem::path whisperFolder(const char* variant = "tiny-en")
{
    return fixturesDir() / "whisper" / variant;
}

inline std::filesystem::path whisperFile(const char* variant = "tiny-en")
{
    return whisperFolder(variant) / "ggml-tiny-test.bin";
}

// One thread per decode: the test machine runs many tests at once, and
// whisper.cpp's spinning worker threads crawl when the cores are taken.
inline nerova::WhisperTuning testTuning()
{
    nerova::WhisperTuning tuning;
    tuning.threads = 1;
    return tuning;
}

// A copy of the first `bytes` bytes of `from` at `to`.
inline void copyPrefix(const std::filesystem::path& from, const std::filesystem::path& to, std::uintmax_t bytes)
{
    std::ifstream in(from, std::ios::binary);
    std::vector<char> data(bytes);
    in.read(data.data(), static_cast<std::streamsize>(bytes));
    std::filesystem::create_directories(to.parent_path());
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out.write(data.data(), in.gcount());
}

// `seconds` of a 300 Hz tone at `amplitude` (0: digital silence).
inline std::vector<float> tone(double seconds, float amplitude = 0.1f)
{
    std::vector<float> samples(static_cast<size_t>(seconds * 16000));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = amplitude * static_cast<float>(std::sin(2 * M_PI * 300.0 * static_cast<double>(i) / 16000.0));
    return samples;
}

// Cuts `samples` into 100 ms chunks.
inline std::vector<nerova::AudioChunk> chunked(const std::vector<float>& samples, size_t chunkSamples = 1600)
{
    std::vector<nerova::AudioChunk> chunks;
    for (size_t i = 0; i < samples.size(); i += chunkSamples) {
        const size_t end = std::min(samples.size(), i + chunkSamples);
        chunks.push_back({std::vector<float>(samples.begin() + static_cast<std::ptrdiff_t>(i),
                                             samples.begin() + static_cast<std::ptrdiff_t>(end)),
                          16000.0});
    }
    return chunks;
}

} // namespace lodra::test
