// The recording written while it is made: a fragmented file that a reader
// can take up to its last fragment wherever it was cut, and its remux into
// the ordinary recording, checked against FFmpeg's own decoder (through our
// file source) and against the recording written in one go.
#include "Nerova/engines/audio_file_writer.h"
#include "Nerova/engines/recording_writer.h"
#include "support/decoded_audio.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace nerova
