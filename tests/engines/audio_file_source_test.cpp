#include "Nerova/engines/audio_file_source.h"

#include "audio_test_util.h"

#include <gtest/gtest.h>

#include "Nerova/core/log.h"

#include <cstring>
#include <fstream>
#include <mutex>
#include <regex>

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

TEST(AudioFileSource, BrokenFilesFailWhileLoadingWithTheirKind)
{
    // Other data under a media file's name.
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "broken-media";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "notes.mp3") << "This is just a text file.\nNothing to hear here.\n";
    {
        std::ofstream noise(dir / "noise.mp4", std::ios::binary);
        std::uint32_t x = 2463534242u; // xorshift: the same bytes every run
        for (int i = 0; i < 50000; ++i) {
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            noise.write(reinterpret_cast<const char*>(&x), sizeof x);
        }
    }
    struct Case {
        std::filesystem::path file;
        ErrorReason reason;
        const char* needle; // part of the detail (FFmpeg's or the system's text, for the log)
    };
    for (const Case& c : {Case{audioFixture("not_audio.wav"), ErrorReason::fileUnknownFormat, "Invalid data"},
                          Case{dir / "notes.mp3", ErrorReason::fileUnknownFormat, ""},
                          Case{dir / "noise.mp4", ErrorReason::fileUnknownFormat, ""},
                          Case{audioFixture("zero_bytes.wav"), ErrorReason::fileEmpty, "0 bytes"},
                          Case{audioFixture("truncated.wav"), ErrorReason::fileUnknownFormat, ""},
                          Case{audioFixture("truncated.m4a"), ErrorReason::fileUnknownFormat, ""},
                          Case{audioFixture("video_only.mp4"), ErrorReason::fileNoAudioTrack, ""},
                          Case{audioFixture("missing.wav"), ErrorReason::fileMissing, "No such file"}}) {
        SCOPED_TRACE(c.file.string());
        try {
            auto stream = AudioFileSource::load(c.file, 320);
            FAIL() << "loaded a broken file";
        } catch (const AudioFileError& e) {
            EXPECT_EQ(e.reason(), c.reason) << e.what();
            EXPECT_EQ(e.args(), std::vector<std::string>{c.file.filename().string()});
            EXPECT_NE(e.detail().find(c.needle), std::string::npos) << e.what();
            EXPECT_NE(e.ffmpegCode(), 0);
        }
    }
}

TEST(AudioFileSource, AFileWithoutSamplesIsEmpty)
{
    try {
        auto stream = AudioFileSource::load(audioFixture("empty.wav"), 320);
        FAIL() << "loaded an empty file";
    } catch (const TranscriptionError& e) {
        EXPECT_EQ(e.reason(), ErrorReason::fileEmpty);
        EXPECT_EQ(e.info().args, std::vector<std::string>{"empty.wav"});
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
    // An M4A's index and a WAV header say how long the file should be: the
    // cut is reported after the audio before it, with both lengths to the
    // tenth of a second (the WAV holds 0.95 s of 1.9 s).
    struct Case {
        const char* file;
        const char* lengths; // pattern of "only <read> of <declared>"
    };
    for (const Case& c : {Case{"truncated_faststart.m4a", R"(only 0:0\d\.\d of 0:0\d\.\d could be read)"},
                          Case{"truncated_data.wav", R"(only 0:00\.9 of 0:01\.9 could be read)"}}) {
        SCOPED_TRACE(c.file);
        AudioStream stream = AudioFileSource::load(audioFixture(c.file), 320);
        size_t samples = 0;
        std::string error;
        try {
            while (auto chunk = stream.next())
                samples += chunk->samples.size();
        } catch (const AudioFileError& e) {
            error = e.what();
            EXPECT_EQ(e.reason(), ErrorReason::fileTruncated) << error;
            // The lengths also go as arguments, for the user's own language.
            ASSERT_EQ(e.info().args.size(), 3u) << error;
            EXPECT_TRUE(std::regex_search(error, std::regex("only " + e.info().args[1] + " of " + e.info().args[2])));
        }
        EXPECT_FALSE(error.empty());
        EXPECT_TRUE(std::regex_search(error, std::regex(c.lengths))) << error;
        EXPECT_GT(samples, 11000u) << "the audio before the cut is delivered";
    }
}

TEST(AudioFileSource, CompleteWavFilesAreNotTakenForCutOnes)
{
    // Sizes a header may hold for a length it did not know when written
    // (0, or a placeholder near 2^31 or 2^32) and a chunk after the samples.
    TempDir dir;
    std::ifstream in(audioFixture("speech16k.wav"), std::ios::binary);
    const std::string wav{std::istreambuf_iterator<char>(in), {}};
    ASSERT_EQ(wav.substr(36, 4), "data");
    auto withDataSize = [&](uint32_t size, const std::string& tail = {}) {
        std::string out = wav + tail;
        std::memcpy(out.data() + 40, &size, 4);
        return out;
    };
    const uint32_t real = static_cast<uint32_t>(wav.size() - 44);
    struct Case {
        const char* name;
        std::string bytes;
    };
    for (const Case& c : {Case{"unknown_ff.wav", withDataSize(0xFFFFFFFFu)},
                          Case{"unknown_7f.wav", withDataSize(0x7FFFFFFFu)},
                          Case{"list_after_data.wav", withDataSize(real, std::string("LIST\4\0\0\0INFO", 12))}}) {
        SCOPED_TRACE(c.name);
        std::ofstream(dir / c.name, std::ios::binary) << c.bytes;
        auto stream = AudioFileSource::load(dir / c.name, 320);
        size_t samples = 0;
        EXPECT_NO_THROW({
            while (auto chunk = stream.next())
                samples += chunk->samples.size();
        });
        EXPECT_EQ(samples, real / 2);
    }
}

TEST(AudioFileSource, SurroundKeepsTheDialogueLevelAndNeverClips)
{
    // The centre channel, where films put the dialogue, comes through at its
    // own level, not the quiet of a mix normalised as a whole.
    auto rms = [](const std::vector<float>& v) {
        double sum = 0;
        for (float x : v)
            sum += double(x) * x;
        return std::sqrt(sum / double(v.size()));
    };
    const auto centre = loadSamples("speech16k.wav");
    const auto mixed = loadSamples("surround51.wav");
    ASSERT_EQ(mixed.size(), centre.size());
    EXPECT_NEAR(20 * std::log10(rms(mixed) / rms(centre)), 0.0, 1.0) << "dB";

    // Six loud channels add up past full scale: held at it, not wrapped or
    // turned down as a whole.
    const auto loud = loadSamples("surround51_loud.wav");
    const auto [low, high] = std::minmax_element(loud.begin(), loud.end());
    EXPECT_LE(*high, 1.0f);
    EXPECT_GE(*low, -1.0f);
    EXPECT_GT(*high, 0.95f);
}

TEST(AudioFileSource, FfmpegsOwnComplaintsGoToTheLogNotToStandardError)
{
    std::vector<std::string> lines;
    std::mutex mutex;
    setLogSink([&](LogLevel, std::string_view line) {
        std::lock_guard lock(mutex);
        lines.emplace_back(line);
    });
    ::testing::internal::CaptureStderr();
    for (const char* file : {"damaged.mp3", "not_audio.wav", "truncated.m4a"}) {
        try {
            auto stream = AudioFileSource::load(audioFixture(file), 320);
            drain(stream);
        } catch (const std::exception&) {
        }
    }
    const std::string stderrText = ::testing::internal::GetCapturedStderr();
    setLogSink(nullptr);
    EXPECT_EQ(stderrText, "");
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](auto& l) { return l.starts_with("[ffmpeg] "); }))
        << "FFmpeg said nothing about three broken files?";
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
