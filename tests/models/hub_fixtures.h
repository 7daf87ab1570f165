#pragma once
// Repositories on disk for the mock hub, and reading files back.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace lodra::test {

// Byte i of a generated file; differs between files through `seed`.
inline char patternByte(std::int64_t i, int seed) { return static_cast<char>((i * 31 + seed * 7 + i / 4093) % 251); }

// Writes `size` pattern bytes to root/<relative>, creating folders.
inline void writePatternFile(const std::filesystem::path& path, std::int64_t size, int seed = 1)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    std::string block(1 << 16, '\0');
    for (std::int64_t done = 0; done < size;) {
        const auto n = static_cast<size_t>(std::min<std::int64_t>(block.size(), size - done));
        for (size_t k = 0; k < n; ++k)
            block[k] = patternByte(done + static_cast<std::int64_t>(k), seed);
        out.write(block.data(), static_cast<std::streamsize>(n));
        done += static_cast<std::int64_t>(n);
    }
}

inline std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Copies the first `size` bytes of `from` to `to` (a partial file).
inline void writePrefix(const std::filesystem::path& from, const std::filesystem::path& to, std::int64_t size)
{
    std::filesystem::create_directories(to.parent_path());
    const std::string all = readFile(from);
    std::ofstream(to, std::ios::binary).write(all.data(), size);
}

} // namespace lodra::test
