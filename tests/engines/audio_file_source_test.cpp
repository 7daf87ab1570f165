#include "Nerova/engines/audio_file_source.h"

#include "audio_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

using namespace nerova;
using namespace lodra::test;

namespace {

// The samples of a canonical 16-bit PCM WAV file, scaled to [-1, 1).
std::vector<float> rawPcm16(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    // Find the "data" chunk.
    size_t at = 12;
    while (at + 8 <= bytes.size() && std::string(&bytes[at], 4) != "data") {
        uint32_t size = 0;
        std::memcpy(&size, &bytes[at + 4], 4);
        at += 8 + size;
    }
    uint32_t size = 0;
    std::memcpy(&size, &bytes[at + 4], 4);
    std::vector<float> out(size / 2);
    for (size_t i = 0; i < out.size(); ++i) {
        int16_t v = 0;
        std::memcpy(&v, &bytes[at + 8 + 2 * i], 2);
        out[i] = static_cast<float>(v) / 32768.0f;
    }
    return out;
}

} // namespace

class SpeechContainers : public ::testing::TestWithParam<const char*> {};

TEST_P(SpeechContainers, DecodeToTheSameSixteenKilohertzSpeech)
{
    const auto reference = loadSamples("speech16k.wav");
    auto stream = AudioFileSource::load(audioFixture(GetParam()), 320);
    const auto chunks = drain(stream);
    ASSERT_FALSE(chunks.empty());
    for (size_t i = 0; i < chunks.size(); ++i) {
        EXPECT_EQ(chunks[i].sampleRate, 16000.0);
        if (i + 1 < chunks.size())
            ASSERT_EQ(chunks[i].samples.size(), 320u) << "chunk " << i;
        else
            EXPECT_LE(chunks[i].samples.size(), 320u);
    }
    const auto samples = joined(chunks);
    // AAC keeps a few milliseconds of encoder padding.
    EXPECT_NEAR(double(samples.size()), double(reference.size()), 0.02 * 16000) << GetParam();
    EXPECT_GT(bestCorrelation(envelope(samples), envelope(reference)), 0.95) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(AudioFileSource, SpeechContainers,
                         ::testing::Values("speech.wav", "speech.mp3", "speech.m4a", "speech.mp4", "speech.mov",
                                           "speech.flac", "speech.ogg"));

TEST(AudioFileSource, SixteenKilohertzMonoIsCopiedSampleForSample)
{
    const auto expected = rawPcm16(audioFixture("speech16k.wav"));
    ASSERT_GT(expected.size(), 16000u);
    EXPECT_EQ(loadSamples("speech16k.wav"), expected);
}

TEST(AudioFileSource, CutsIntoChunksOfTheRequestedSizeWithAShorterLastOne)
{
    auto stream = AudioFileSource::load(audioFixture("samples1000.wav"), 320);
    std::vector<size_t> sizes;
    for (const auto& chunk : drain(stream))
        sizes.push_back(chunk.samples.size());
    EXPECT_EQ(sizes, (std::vector<size_t>{320, 320, 320, 40}));
}

TEST(AudioFileSource, StereoAt44kBecomesOneSecondOfMonoAtFullScale)
{
    const auto samples = loadSamples("stereo44k.wav");
    EXPECT_NEAR(double(samples.size()), 16000.0, 16.0);
    const float peak = *std::max_element(samples.begin(), samples.end());
    EXPECT_NEAR(peak, 0.5f, 0.03f) << "both channels carry the same 0.5 sine; the downmix keeps its level";
    int crossings = 0;
    for (size_t i = 1; i < samples.size(); ++i)
        crossings += (samples[i - 1] < 0) != (samples[i] < 0);
    EXPECT_NEAR(crossings, 880, 4) << "a 440 Hz tone";
}

TEST(AudioFileSource, BrokenFilesFailWhileLoadingWithAClearError)
{
    struct Case {
        const char* file;
        ErrorReason reason;
        const char* needle; // part of the detail (FFmpeg's text)
    };
    for (const Case& c : {Case{"not_audio.wav", ErrorReason::fileCannotOpen, ""},
                          Case{"zero_bytes.wav", ErrorReason::fileCannotOpen, ""},
                          Case{"truncated.wav", ErrorReason::fileCannotOpen, ""},
                          Case{"truncated.m4a", ErrorReason::fileCannotOpen, ""},
                          Case{"video_only.mp4", ErrorReason::fileNoAudioTrack, ""},
                          Case{"missing.wav", ErrorReason::fileCannotOpen, "No such file"}}) {
        SCOPED_TRACE(c.file);
        try {
            auto stream = AudioFileSource::load(audioFixture(c.file), 320);
            FAIL() << "loaded a broken file";
        } catch (const AudioFileError& e) {
            EXPECT_EQ(e.reason(), c.reason) << e.what();
            EXPECT_EQ(e.args(), std::vector<std::string>{c.file});
            EXPECT_NE(e.detail().find(c.needle), std::string::npos) << e.what();
            EXPECT_NE(e.ffmpegCode(), 0);
        }
    }
}

TEST(AudioFileSource, AFileWithoutSamplesIsEmptyOrUnreadable)
{
    try {
        auto stream = AudioFileSource::load(audioFixture("empty.wav"), 320);
        FAIL() << "loaded an empty file";
    } catch (const TranscriptionError& e) {
        EXPECT_EQ(e.reason(), ErrorReason::fileEmpty);
    }
}

TEST(AudioFileSource, ChunkSizeBelowOneIsRefused)
{
    for (int size : {0, -320})
        EXPECT_THROW(AudioFileSource::load(audioFixture("speech.wav"), size), std::invalid_argument) << size;
}

TEST(AudioFileSource, DroppingTheStreamEarlyStopsDecoding)
{
    // One-sample chunks keep the decoder far ahead of this reader: it must
    // wait for room, and wake up and quit when the reader goes.
    auto stream = AudioFileSource::load(audioFixture("speech.flac"), 1);
    ASSERT_TRUE(stream.next().has_value());
    stream.reset(); // joins the decoding thread; a hang here fails on the timeout
    SUCCEED();
}

TEST(AudioFileSource, AFileCutOffMidwayDeliversWhatItHolds)
{
    // An M4A's index says how long it should be: the cut is reported after
    // the audio before it. A WAV header's length FFmpeg does not hold against
    // the file, so a cut WAV simply ends early.
    struct Case {
        const char* file;
        bool reportsTheCut;
    };
    for (const Case& c : {Case{"truncated_faststart.m4a", true}, Case{"truncated_data.wav", false}}) {
        SCOPED_TRACE(c.file);
        AudioStream stream = AudioFileSource::load(audioFixture(c.file), 320);
        size_t samples = 0;
        std::string error;
        try {
            while (auto chunk = stream.next())
                samples += chunk->samples.size();
        } catch (const AudioFileError& e) {
            error = e.what();
            if (c.reportsTheCut)
                EXPECT_EQ(e.reason(), ErrorReason::fileTruncated) << error;
        }
        if (c.reportsTheCut)
            EXPECT_NE(error.find("fileTruncated"), std::string::npos) << error;
        else
            EXPECT_EQ(error, "");
        EXPECT_GT(samples, 11000u) << "the audio before the cut is delivered";
    }
}

TEST(AudioFileSource, ADamagedStretchIsSkippedAndTheRestKept)
{
    const auto reference = loadSamples("speech16k.wav");
    const auto samples = loadSamples("damaged.mp3");
    EXPECT_GT(samples.size(), reference.size() * 7 / 10);
    EXPECT_LE(samples.size(), reference.size() + 320);
}

TEST(AudioFileSource, AFileNameIsAlwaysALocalPathNeverAUrl)
{
    TempDir dir;
    // Names FFmpeg would otherwise read as a protocol.
    for (const char* name : {"http:speech.wav", "concat:speech.wav"}) {
        SCOPED_TRACE(name);
        std::filesystem::copy_file(audioFixture("speech.wav"), dir / name);
        const auto cwd = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());
        std::vector<float> samples;
        try {
            auto stream = AudioFileSource::load(name, 320);
            samples = joined(drain(stream));
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
        std::filesystem::current_path(cwd);
        EXPECT_EQ(samples.size(), loadSamples("speech.wav").size());
    }
}
