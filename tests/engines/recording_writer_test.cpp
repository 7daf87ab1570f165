// The recording written while it is made: a fragmented file that a reader
// can take up to its last fragment wherever it was cut, and its remux into
// the ordinary recording, checked against FFmpeg's own decoder (through our
// file source) and against the recording written in one go.
#include "Nerova/engines/audio_file_writer.h"
#include "Nerova/engines/recording_writer.h"
#include "support/decoded_audio.h"
#include "support/hostile_recording.h"
#include "support/open_watch.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <set>

namespace nerova {
namespace {

namespace fs = std::filesystem;
using lodra::test::decodedSamples;
using lodra::test::TempDir;
using lodra::test::tone;

// Feeds `total` samples in microphone-sized chunks.
void feed(RecordingWriter& writer, std::size_t total, std::size_t chunk = 640)
{
    const auto samples = tone(total);
    for (std::size_t at = 0; at < total; at += chunk)
        writer.append(std::span(samples).subspan(at, std::min(chunk, total - at)));
}

void copyPrefix(const fs::path& from, const fs::path& to, std::uintmax_t bytes)
{
    std::ifstream in(from, std::ios::binary);
    std::string data(bytes, '\0');
    in.read(data.data(), static_cast<std::streamsize>(bytes));
    std::ofstream(to, std::ios::binary).write(data.data(), in.gcount());
}

TEST(RecordingWriter, AFinishedRecordingRemuxesToTheSameAudioAsOneWrittenInOneGo)
{
    TempDir dir;
    for (const std::size_t n : {std::size_t{700}, std::size_t{16'000 * 7 + 123}}) {
        SCOPED_TRACE(n);
        {
            RecordingWriter writer(dir / "session.m4a");
            feed(writer, n);
            EXPECT_EQ(writer.samplesAppended(), static_cast<std::int64_t>(n));
            writer.finish();
            EXPECT_EQ(writer.samplesInFile(), static_cast<std::int64_t>(n));
        }
        // The fragmented file itself reads back too.
        EXPECT_NEAR(static_cast<double>(decodedSamples(dir / "session.m4a")), static_cast<double>(n), 2048.0);

        const auto samples = remuxRecording(dir / "session.m4a", dir / "final.m4a");
        EXPECT_NEAR(static_cast<double>(samples), static_cast<double>(n), 1024.0);
        AudioFileWriter::writeM4a(dir / "whole.m4a", tone(n));
        EXPECT_EQ(decodedSamples(dir / "final.m4a"), decodedSamples(dir / "whole.m4a"))
            << "the priming is skipped as in a recording written in one go";
    }
}

TEST(RecordingWriter, AFileCutAnywhereKeepsEveryWholeFragment)
{
    TempDir dir;
    const fs::path session = dir / "session.m4a";
    std::int64_t inFileAt5s = 0;
    {
        RecordingWriter writer(session, {.fragmentMs = 500, .syncEveryFragments = 1000});
        feed(writer, 16'000 * 5);
        inFileAt5s = writer.samplesInFile();
        // What a reader finds while the writer still runs: every fragment
        // written so far, none of the audio that is not yet in one.
        EXPECT_GE(inFileAt5s, 16'000 * 5 - 8'000 - 2048);
        EXPECT_LE(inFileAt5s, 16'000 * 5);
        fs::copy_file(session, dir / "while-running.m4a");
        feed(writer, 16'000 * 5);
        // Dropped unfinished, like a process that is killed.
    }
    EXPECT_NEAR(static_cast<double>(remuxRecording(dir / "while-running.m4a", dir / "a.m4a")),
                static_cast<double>(inFileAt5s), 1024.0);

    const auto size = fs::file_size(session);
    for (const double cut : {0.3, 0.5, 0.77, 0.999}) {
        SCOPED_TRACE(cut);
        copyPrefix(session, dir / "cut.m4a", static_cast<std::uintmax_t>(static_cast<double>(size) * cut));
        const auto remuxed = remuxRecording(dir / "cut.m4a", dir / "cut-final.m4a");
        const double expected = 16'000.0 * 10 * cut;
        // A fragment is half a second: at most that much (plus a frame) goes.
        EXPECT_GE(static_cast<double>(remuxed), expected - 8'000 - 2048);
        EXPECT_LE(static_cast<double>(remuxed), expected + 2048);
        EXPECT_NEAR(static_cast<double>(decodedSamples(dir / "cut-final.m4a")), static_cast<double>(remuxed), 1024.0);
    }
}

TEST(RecordingWriter, WhatHoldsNoAudioIsRefusedAndLeavesNothing)
{
    TempDir dir;
    {
        RecordingWriter writer(dir / "header-only.m4a"); // killed before its first fragment
    }
    std::ofstream(dir / "garbage.m4a") << "not a recording";
    for (const char* name : {"header-only.m4a", "garbage.m4a", "missing.m4a"}) {
        SCOPED_TRACE(name);
        try {
            remuxRecording(dir / name, dir / "out.m4a");
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.reason(), ErrorReason::fileSystem);
        }
        EXPECT_FALSE(fs::exists(dir / "out.m4a"));
    }
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path()))
        names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"header-only.m4a", "garbage.m4a"})) << "no temporary file left";
    EXPECT_THROW(RecordingWriter(dir / "no-folder" / "x.m4a"), Error);
}

TEST(RecordingWriter, ASpellOfDiskFailuresLosesNothingOnceTheDiskTakesWritesAgain)
{
    struct Case {
        const char* name;
        DiskCall call;
        int error;
    };
    for (const Case& c : {Case{"disk full", DiskCall::write, ENOSPC}, Case{"I/O error", DiskCall::write, EIO},
                          Case{"flush refused", DiskCall::sync, EIO}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::atomic<int> failing{0};
        RecordingWriter::Options options;
        options.faults = [&](DiskCall call) { return call == c.call ? failing.load() : 0; };
        RecordingWriter writer(dir / "session.m4a", options);
        feed(writer, 16'000 * 3);
        const std::int64_t before = writer.samplesInFile();
        failing = c.error;
        feed(writer, 16'000 * 3);
        EXPECT_TRUE(writer.diskFailing());
        EXPECT_EQ(writer.diskError(), c.error);
        if (c.call == DiskCall::write)
            EXPECT_EQ(writer.samplesInFile(), before) << "nothing counts that is not in the file";
        // The disk recovers: the next fragment takes everything that waited.
        failing = 0;
        feed(writer, 16'000 * 3);
        EXPECT_FALSE(writer.diskFailing());
        EXPECT_GE(writer.samplesInFile(), 16'000 * 9 - 8'000 - 2048);
        // It fails again as the file is finished: the file closes once it can.
        failing = c.error;
        writer.finish();
        EXPECT_FALSE(writer.complete());
        EXPECT_FALSE(writer.retry());
        failing = 0;
        EXPECT_TRUE(writer.retry());
        EXPECT_TRUE(writer.complete());
        EXPECT_EQ(writer.samplesInFile(), 16'000 * 9);
        EXPECT_NEAR(static_cast<double>(remuxRecording(dir / "session.m4a", dir / "final.m4a")), 16'000.0 * 9, 1024.0);
        EXPECT_NEAR(static_cast<double>(decodedSamples(dir / "final.m4a")), 16'000.0 * 9, 1024.0);
    }
}

TEST(RecordingReader, OnlyTheSessionsOwnAudioIsReadAndNothingOutsideItsFileIsOpened)
{
    TempDir dir;
    fs::create_directories(dir / "elsewhere");
    fs::create_directories(dir / "Sessions");
    const fs::path secret = dir / "elsewhere" / "secret.m4a";
    {
        RecordingWriter writer(secret);
        feed(writer, 16'000 * 4);
        writer.finish();
    }
    ASSERT_GT(recordingSamples(secret), 16'000 * 3);

    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
    };
    const Case cases[] = {
        {"a symbolic link to a recording elsewhere", [&](const fs::path& at) { fs::create_symlink(secret, at); }},
        {"an HLS playlist naming it",
         [&](const fs::path& at) {
             std::ofstream(at) << "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n#EXTINF:4.0,\n"
                               << "../elsewhere/secret.m4a\n#EXTINF:4.0,\nfile:" << secret.string()
                               << "\n#EXT-X-ENDLIST\n";
         }},
        {"a valid index followed by garbage", lodra::test::writeIndexThenGarbage},
        {"AAC of another kind (22 kHz)",
         [](const fs::path& at) { fs::copy_file(lodra::test::fixturesDir() / "audio" / "speech.m4a", at); }},
        {"a FIFO", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
        {"a sparse file larger than any recording",
         [](const fs::path& at) {
             std::ofstream(at).close();
             fs::resize_file(at, maxRecordingFileBytes + 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path recording = dir / "Sessions" / "recording.m4a";
        fs::remove(recording);
        c.make(recording);
        lodra::test::OpenWatch watch(secret);
        ASSERT_TRUE(watch.watching());
        EXPECT_EQ(recordingSamples(recording), 0);
        EXPECT_THROW(remuxRecording(recording, dir / "out.m4a"), Error);
        EXPECT_FALSE(fs::exists(dir / "out.m4a"));
        std::size_t decoded = 0;
        try {
            decoded = decodeRecording(RegularFile::openNoFollow(recording)).size();
        } catch (const Error&) {
        }
        EXPECT_EQ(decoded, 0u);
        EXPECT_FALSE(watch.touched()) << "the file elsewhere was opened";
    }
    // The watch sees a read when there is one.
    lodra::test::OpenWatch watch(secret);
    EXPECT_GT(recordingSamples(secret), 0);
    EXPECT_TRUE(watch.touched());
}

} // namespace
} // namespace nerova
