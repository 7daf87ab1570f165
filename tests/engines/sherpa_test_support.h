#pragma once
// Shared by the sherpa-onnx tests: the generated models and test signals.
#include "tests/support/test_env.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

namespace nerova::test {

// A generated model folder or file under fixtures/onnx.
inline std::filesystem::path onnxFixture(const std::string& name)
{
    return lodra::test::fixturesDir() / "onnx" / name;
}

// `seconds` of a sine tone at 16 kHz with amplitude `amplitude`.
inline std::vector<float> tone(double seconds, double hz, float amplitude = 0.3f)
{
    std::vector<float> out(static_cast<size_t>(std::llround(seconds * 16000)));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = amplitude * static_cast<float>(std::sin(2 * M_PI * hz * static_cast<double>(i) / 16000.0));
    return out;
}

inline std::vector<float> silence(double seconds)
{
    return std::vector<float>(static_cast<size_t>(std::llround(seconds * 16000)), 0.0f);
}

inline void append(std::vector<float>& to, const std::vector<float>& more)
{
    to.insert(to.end(), more.begin(), more.end());
}

inline void copyTree(const std::filesystem::path& from, const std::filesystem::path& to)
{
    std::filesystem::create_directories(to.parent_path());
    std::filesystem::copy(from, to, std::filesystem::copy_options::recursive);
}

// Keeps the first `fraction` of a file's bytes.
inline void truncateFile(const std::filesystem::path& file, double fraction)
{
    auto size = std::filesystem::file_size(file);
    std::filesystem::resize_file(file, static_cast<uintmax_t>(static_cast<double>(size) * fraction));
}

} // namespace nerova::test
