// The recording writer against FFmpeg's own decoder (through our file
// source): lengths around the encoder's frame, a rewrite that replaces, a
// failure that leaves nothing behind, and the clean-up of cut-off writes.
#include "Nerova/engines/audio_file_source.h"
#include "Nerova/engines/audio_file_writer.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>

namespace nerova {
namespace {

namespace fs = std::filesystem;
using lodra::test::TempDir;

std::vector<float> tone(std::size_t n)
{
    std::vector<float> s(n);
    for (std::size_t i = 0; i < n; ++i)
        s[i] = 0.3F * static_cast<float>(std::sin(2 * M_PI * 440.0 * static_cast<double>(i) / 16000.0));
    return s;
}

std::size_t decodedSamples(const fs::path& file)
{
    std::size_t n = 0;
    auto stream = AudioFileSource::load(file, 16000);
    while (auto chunk = stream.next())
        n += chunk->samples.size();
    return n;
}

std::set<std::string> namesIn(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

TEST(AudioFileWriter, EveryLengthDecodesBackToItsOwnDuration)
{
    TempDir dir;
    // One sample, one encoder frame and one past it, a minute and one past it.
    for (const std::size_t n : {std::size_t{1}, std::size_t{1024}, std::size_t{1025}, std::size_t{960'000},
                                std::size_t{960'001}}) {
        const fs::path file = dir / "a.m4a";
        AudioFileWriter::writeM4a(file, tone(n));
        // AAC works in frames of 1024: the decoder may give up to one frame more.
        const std::size_t decoded = decodedSamples(file);
        EXPECT_GE(decoded + 1, n) << n;
        EXPECT_LE(decoded, n + 1024) << n;
        EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"a.m4a"}) << n; // no temporary file left
    }
}

TEST(AudioFileWriter, ARewriteReplacesTheFileAndAFailedWriteLeavesNothing)
{
    TempDir dir;
    const fs::path file = dir / "b.m4a";
    AudioFileWriter::writeM4a(file, tone(48'000));
    AudioFileWriter::writeM4a(file, tone(16'000));
    EXPECT_LE(decodedSamples(file), 16'000u + 1024u);

    // A folder that is not there: a typed failure, nothing created.
    try {
        AudioFileWriter::writeM4a(dir / "missing" / "c.m4a", tone(16'000));
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.reason(), ErrorReason::fileSystem);
    }
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"b.m4a"});
    EXPECT_THROW(AudioFileWriter::writeM4a(file, {}), std::invalid_argument);
}

TEST(AudioFileWriter, OnlyTheTemporaryFilesOfCutOffWritesAreCleanedUp)
{
    TempDir dir;
    for (const char* name : {".A.m4a.123-1.part.m4a", ".B.m4a.9-2.part.m4a", "A.m4a", ".hidden.m4a", "x.part.m4a"})
        std::ofstream(dir / name) << "x";
    fs::create_directory(dir / ".folder.part.m4a");
    EXPECT_EQ(AudioFileWriter::removeStaleTemporaryFiles(dir.path()), 2);
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"A.m4a", ".hidden.m4a", "x.part.m4a", ".folder.part.m4a"}));
    EXPECT_EQ(AudioFileWriter::removeStaleTemporaryFiles(dir / "missing"), 0);
}

} // namespace
} // namespace nerova
