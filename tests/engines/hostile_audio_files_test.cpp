// What a user's disk or another program can put where an audio file is
// expected: each is refused with its typed reason, or read for what it really
// holds. Nothing is waited on, nothing else is read, and memory stays within
// what the file can hold.
#include "Nerova/engines/audio_file_source.h"

#include "audio_test_util.h"
#include "support/hostile_audio.h"
#include "support/peak_memory.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

using namespace nerova;
using namespace lodra::test;
namespace fs = std::filesystem;

namespace {

struct Outcome {
    bool returned = false;
    std::optional<ErrorInfo> error;
    size_t samples = 0;
};

// Loads and drains `file` on a thread of its own; a load that has not
// returned within the ceiling is released by opening `fifos` for writing.
Outcome loadGuarded(const fs::path& file, const std::vector<fs::path>& fifos = {})
{
    auto state = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
    auto outcome = std::make_shared<Outcome>();
    std::thread loader([=] {
        Outcome o;
        try {
            AudioStream stream = AudioFileSource::load(file, 4096);
            while (auto chunk = stream.next())
                o.samples += chunk->samples.size();
        } catch (const Error& e) {
            o.error = e.info();
        } catch (const std::exception& e) {
            o.error = ErrorInfo{ErrorReason::unknown, {}, e.what()};
        }
        std::lock_guard lock(state->first);
        *outcome = o;
        outcome->returned = true;
        state->second.notify_all();
    });
    {
        std::unique_lock lock(state->first);
        state->second.wait_for(lock, std::chrono::seconds(30), [&] { return outcome->returned; });
    }
    std::vector<int> writers;
    if (!outcome->returned) {
        for (const auto& fifo : fifos)
            writers.push_back(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
    }
    loader.join();
    for (int fd : writers)
        if (fd >= 0)
            ::close(fd);
    std::lock_guard lock(state->first);
    return *outcome;
}

} // namespace

TEST(HostileAudioFiles, WhatIsNotAnAudioFileItselfIsRefusedWithoutWaitingOrReadingElsewhere)
{
    TempDir dir;
    fs::copy_file(audioFixture("speech16k.wav"), dir / "speech.wav");
    ASSERT_EQ(::mkfifo((dir / "fifo.wav").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir / "segment.wav").c_str(), 0600), 0);
    fs::create_directory(dir / "folder.wav");
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, (dir / "socket.wav").c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const std::string hls = "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:10.0,\n";
    writeBytes(dir / "playlist.mp3", hls + "speech.wav\n#EXT-X-ENDLIST\n");
    writeBytes(dir / "absolute.mp3", hls + (dir / "speech.wav").string() + "\n#EXT-X-ENDLIST\n");
    writeBytes(dir / "to-a-fifo.mp3", hls + "segment.wav\n#EXT-X-ENDLIST\n");
    writeBytes(dir / "list.mp3", "ffconcat version 1.0\nfile 'speech.wav'\n");

    struct Case {
        fs::path file;
        const char* what;
    };
    for (const Case& c : {Case{dir / "fifo.wav", "a FIFO"}, Case{dir / "folder.wav", "a folder"},
                          Case{"/dev/null", "a character device"}, Case{dir / "socket.wav", "a socket"},
                          Case{dir / "playlist.mp3", "hls"}, Case{dir / "absolute.mp3", "hls"},
                          Case{dir / "to-a-fifo.mp3", "hls"}, Case{dir / "list.mp3", "concat"}}) {
        SCOPED_TRACE(c.file.string());
        const Outcome o = loadGuarded(c.file, {dir / "fifo.wav", dir / "segment.wav"});
        ASSERT_TRUE(o.returned) << "opening did not return: it waited on the file";
        ASSERT_TRUE(o.error) << "read " << o.samples << " samples from what is not an audio file";
        EXPECT_EQ(o.error->reason, ErrorReason::fileNotMedia) << describe(*o.error);
        EXPECT_EQ(o.error->args, std::vector<std::string>{c.file.filename().string()});
        EXPECT_NE(o.error->detail.find(c.what), std::string::npos) << o.error->detail;
        EXPECT_EQ(o.samples, 0u);
    }
    ::close(sock);
    // The header's length and a neighbour's audio were never read: the same
    // questions about the files behind them answer nothing.
    EXPECT_EQ(AudioFileSource::duration(dir / "fifo.wav"), std::nullopt);
    EXPECT_EQ(AudioFileSource::duration(dir / "playlist.mp3"), std::nullopt);
}

TEST(HostileAudioFiles, LengthsComeFromTheAudioAndMemoryFromWhatTheFileHolds)
{
    TempDir dir;
    const size_t flacSamples = loadSamples("speech.flac").size();
    const size_t mp3Samples = loadSamples("speech.mp3").size();
    // 263 KB of samples claiming 1 Hz would be 36.6 hours at 16 kHz.
    writeBytes(dir / "one-hertz.wav", wavClaiming(1, 263'000));
    writeBytes(dir / "two-gigahertz.wav", wavClaiming(2'000'000'000u, 263'000));
    const std::string flac = readBytes(audioFixture("speech.flac"));
    const std::string mp3 = readBytes(audioFixture("speech.mp3"));
    writeBytes(dir / "days.flac", flacClaiming(flac, uint64_t(49) * 86400 * 22050));
    writeBytes(dir / "second.flac", flacClaiming(flac, 22050));
    writeBytes(dir / "days.mp3", mp3Claiming(mp3, 49u * 86400 * 22050 / 1152));
    writeBytes(dir / "second.mp3", mp3Claiming(mp3, 20));
    for (const char* made : {"days.flac", "second.flac", "days.mp3", "second.mp3"})
        ASSERT_GT(fs::file_size(dir / made), 0u) << made << ": the fixture has no such header";

    struct Case {
        const char* file;
        std::optional<ErrorReason> error; // at the end, after what was read
        size_t samples; // decoded; 0 when refused before any
    };
    for (const Case& c : {Case{"one-hertz.wav", ErrorReason::fileImplausibleRate, 0},
                          Case{"two-gigahertz.wav", ErrorReason::fileImplausibleRate, 0},
                          // Claiming more than the file holds: the audio, then
                          // the cut (a file cut short looks just so).
                          Case{"days.flac", ErrorReason::fileTruncated, flacSamples},
                          Case{"days.mp3", ErrorReason::fileTruncated, mp3Samples},
                          // Claiming less: every sample the file holds.
                          Case{"second.flac", std::nullopt, flacSamples},
                          Case{"second.mp3", std::nullopt, mp3Samples}}) {
        SCOPED_TRACE(c.file);
        Outcome o;
        const auto growth = peakGrowth([&] { o = loadGuarded(dir / c.file); });
        ASSERT_TRUE(o.returned);
        if (c.error) {
            ASSERT_TRUE(o.error);
            EXPECT_EQ(o.error->reason, *c.error) << describe(*o.error);
        } else {
            EXPECT_FALSE(o.error) << describe(*o.error);
        }
        EXPECT_NEAR(double(o.samples), double(c.samples), 0.02 * 16000);
        if (growth)
            EXPECT_LT(*growth, 64L << 20) << "peak memory for a file of " << fs::file_size(dir / c.file) << " bytes";
    }
}
