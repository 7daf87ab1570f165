#pragma once
// Audio files that lie in their headers, made at test time from the
// generated fixtures.
#include "support/test_env.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace lodra::test {

inline std::string readBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void writeBytes(const std::filesystem::path& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary) << bytes;
}

// A 16-bit mono PCM WAV file whose header claims `rate` for `dataBytes` of a
// tone.
inline std::string wavClaiming(std::uint32_t rate, std::uint32_t dataBytes)
{
    std::string out;
    auto u32 = [&](std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.append(reinterpret_cast<const char*>(&v), 2); };
    out += "RIFF";
    u32(36 + dataBytes);
    out += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    out += "data";
    u32(dataBytes);
    for (std::uint32_t i = 0; i < dataBytes / 2; ++i)
        u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(8000 * std::sin(i * 0.1))));
    return out;
}

// The FLAC file `flac` (the bytes of one) with the total sample count of its
// STREAMINFO replaced. Empty when it is no FLAC file.
inline std::string flacClaiming(std::string flac, std::uint64_t totalSamples)
{
    if (flac.size() < 42 || flac.compare(0, 4, "fLaC") != 0)
        return {};
    // STREAMINFO follows its 4-byte block header; the count is the low 36
    // bits of the big-endian word at its byte 10.
    std::uint64_t word = 0;
    for (int i = 0; i < 8; ++i)
        word = word << 8 | static_cast<unsigned char>(flac[18 + i]);
    const std::uint64_t mask = (std::uint64_t(1) << 36) - 1;
    word = (word & ~mask) | (totalSamples & mask);
    for (int i = 7; i >= 0; --i, word >>= 8)
        flac[18 + i] = static_cast<char>(word & 0xFF);
    return flac;
}

// The MP3 file `mp3` with the frame count of its Xing ("Info") header
// replaced. Empty when it has none, or none with a frame count.
inline std::string mp3Claiming(std::string mp3, std::uint32_t frames)
{
    std::size_t at = mp3.find("Info");
    if (at == std::string::npos)
        at = mp3.find("Xing");
    if (at == std::string::npos || at + 12 > mp3.size() || !(mp3[at + 7] & 1))
        return {};
    for (int i = 0; i < 4; ++i)
        mp3[at + 8 + i] = static_cast<char>(frames >> (24 - 8 * i));
    return mp3;
}

} // namespace lodra::test
