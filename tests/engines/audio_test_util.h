#pragma once
// Small signal helpers for the audio tests.
#include "Nerova/engines/audio_file_source.h"
#include "support/test_env.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <string>
#include <vector>

namespace lodra::test {

inline std::filesystem::path audioFixture(const std::string& name)
{
    return fixturesDir() / "audio" / name;
}

inline std::string readText(const std::filesystem::path& file)
{
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Every chunk of a stream, in order.
inline std::vector<nerova::AudioChunk> drain(nerova::AudioStream& stream)
{
    std::vector<nerova::AudioChunk> chunks;
    while (auto chunk = stream.next())
        chunks.push_back(std::move(*chunk));
    return chunks;
}

inline std::vector<float> joined(const std::vector<nerova::AudioChunk>& chunks)
{
    std::vector<float> all;
    for (const auto& c : chunks)
        all.insert(all.end(), c.samples.begin(), c.samples.end());
    return all;
}

inline std::vector<float> loadSamples(const std::string& fixture)
{
    auto stream = nerova::AudioFileSource::load(audioFixture(fixture), 320);
    auto chunks = drain(stream);
    return joined(chunks);
}

// RMS per block of `block` samples.
inline std::vector<double> envelope(const std::vector<float>& samples, size_t block = 320)
{
    std::vector<double> out;
    for (size_t i = 0; i + block <= samples.size(); i += block) {
        double sum = 0;
        for (size_t k = i; k < i + block; ++k)
            sum += double(samples[k]) * samples[k];
        out.push_back(std::sqrt(sum / block));
    }
    return out;
}

// The best Pearson correlation of `probe` against `signal` over all shifts
// that overlap at least three quarters of the shorter one (a capture may
// begin after the first silent blocks of what was played).
inline double bestCorrelation(const std::vector<double>& signal, const std::vector<double>& probe)
{
    const long m = long(signal.size()), n = long(probe.size());
    const long minOverlap = std::max(2L, 3 * std::min(m, n) / 4);
    double best = -1;
    for (long lag = -(n - minOverlap); lag <= m - minOverlap; ++lag) {
        const long from = std::max(0L, -lag), to = std::min(n, m - lag); // probe indices
        if (to - from < minOverlap)
            continue;
        double ms = 0, mp = 0;
        for (long i = from; i < to; ++i) {
            ms += signal[i + lag];
            mp += probe[i];
        }
        ms /= double(to - from);
        mp /= double(to - from);
        double num = 0, ds = 0, dp = 0;
        for (long i = from; i < to; ++i) {
            const double a = signal[i + lag] - ms, b = probe[i] - mp;
            num += a * b;
            ds += a * a;
            dp += b * b;
        }
        if (ds > 0 && dp > 0)
            best = std::max(best, num / std::sqrt(ds * dp));
    }
    return best;
}

} // namespace lodra::test
