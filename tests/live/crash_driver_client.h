#pragma once
// The tests' side of live_crash_driver: a driver process and the lines it
// printed, the speech it hears on the virtual microphone, and what its
// sessions leave on disk.
#include "Lodra/live/session_journal.h"
#include "Nerova/engines/recording_writer.h"
#include "support/app_process.h"
#include "support/decoded_audio.h"
#include "support/test_env.h"
#include "support/wav_file.h"

#include <QDeadlineTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <iterator>

namespace lodra::test {

namespace fs = std::filesystem;

inline constexpr int waitMs = 30000;

inline bool pulseUp()
{
    const char* up = std::getenv("LODRA_TEST_PULSE");
    return up && std::string(up) == "1";
}

// The driver process and the lines it printed.
class Driver {
public:
    Driver(const fs::path& data, QStringList extra = {})
    {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(LODRA_CRASH_DRIVER), QStringList{QString::fromStdString(data.string())} + extra);
        started_ = std::chrono::steady_clock::now();
    }
    ~Driver()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    // Waits for a line that starts with `prefix`; returns the rest of it.
    std::optional<std::string> waitForLine(const std::string& prefix, int timeoutMs = waitMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            for (std::size_t i = scanned_; i < lines_.size(); ++i)
                if (lines_[i].rfind(prefix, 0) == 0) {
                    scanned_ = i + 1;
                    return lines_[i].substr(prefix.size());
                }
            if (deadline.hasExpired() || process_.state() == QProcess::NotRunning)
                return std::nullopt;
            process_.waitForReadyRead(200);
            read();
        }
    }
    // Waits until `count` lines starting with `prefix` were printed.
    bool waitForCount(const std::string& prefix, std::size_t count, int timeoutMs = waitMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            read();
            if (linesStartingWith(prefix).size() >= count)
                return true;
            if (deadline.hasExpired() || process_.state() == QProcess::NotRunning)
                return false;
            process_.waitForReadyRead(200);
        }
    }
    void send(const char* command)
    {
        process_.write(command);
        process_.write("\n");
        process_.waitForBytesWritten(5000);
    }
    // What SIGKILL does to a process: nothing of it runs again.
    void kill()
    {
        ::kill(static_cast<pid_t>(process_.processId()), SIGKILL);
        process_.waitForFinished(10000);
        read();
    }
    void quit()
    {
        send("quit");
        EXPECT_TRUE(process_.waitForFinished(waitMs));
        read();
    }
    [[nodiscard]] std::vector<std::string> linesStartingWith(const std::string& prefix) const
    {
        std::vector<std::string> out;
        for (const auto& line : lines_)
            if (line.rfind(prefix, 0) == 0)
                out.push_back(line.substr(prefix.size()));
        return out;
    }
    [[nodiscard]] double secondsRunning() const
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    }

private:
    void read()
    {
        partial_ += process_.readAllStandardOutput().toStdString();
        for (std::size_t end; (end = partial_.find('\n')) != std::string::npos;) {
            lines_.push_back(partial_.substr(0, end));
            partial_.erase(0, end + 1);
        }
    }
    QProcess process_;
    std::string partial_;
    std::vector<std::string> lines_;
    std::size_t scanned_ = 0;
    std::chrono::steady_clock::time_point started_;
};

inline void playSpeech()
{
    QProcess player;
    player.start(QStringLiteral("paplay"), {QStringLiteral("-d"), QStringLiteral("vmic_sink"),
                                            QString::fromStdString((fixturesDir() / "audio" / "speech.wav").string())});
    ASSERT_TRUE(player.waitForFinished(20000));
    ASSERT_EQ(player.exitCode(), 0);
}

// Plays a WAV file into the virtual microphone, in real time.
inline void play(const fs::path& wav)
{
    QProcess player;
    player.start(QStringLiteral("paplay"),
                 {QStringLiteral("-d"), QStringLiteral("vmic_sink"), QString::fromStdString(wav.string())});
    ASSERT_TRUE(player.waitForFinished(120000));
    ASSERT_EQ(player.exitCode(), 0);
}

// The spoken sentence `times` times, with 1.5 s of quiet before, between
// and after, as a WAV file in `folder`.
inline fs::path utterances(const fs::path& folder, int times)
{
    std::vector<float> sentence;
    auto stream = nerova::AudioFileSource::load(fixturesDir() / "audio" / "speech16k.wav", 16000);
    while (auto chunk = stream.next())
        sentence.insert(sentence.end(), chunk->samples.begin(), chunk->samples.end());
    const std::vector<float> quiet(24000, 0.0F);
    std::vector<float> all = quiet;
    for (int i = 0; i < times; ++i) {
        all.insert(all.end(), sentence.begin(), sentence.end());
        all.insert(all.end(), quiet.begin(), quiet.end());
    }
    const fs::path file = folder / ("utterances-" + std::to_string(times) + ".wav");
    writeWav(file, all);
    return file;
}

// The session's files in the sessions folder (one session at a time here).
inline fs::path sessionFile(const fs::path& data, const char* extension)
{
    std::error_code ec;
    for (fs::directory_iterator it(data / "Sessions", ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == extension)
            return it->path();
    return {};
}

// Waits until the session's recording on disk holds at least `samples`;
// returns what it holds.
inline std::int64_t recordedAtLeast(const fs::path& data, std::int64_t samples)
{
    std::int64_t onDisk = 0;
    pollFor([&] { return (onDisk = nerova::recordingSamples(sessionFile(data, ".m4a"))) >= samples; }, waitMs);
    return onDisk;
}

// The segment texts in the journal on disk.
inline std::vector<std::string> journaledTexts(const fs::path& data)
{
    std::vector<std::string> texts;
    try {
        for (const auto& s : readSessionJournal(sessionFile(data, ".journal")).segments)
            texts.push_back(s.text.toStdString());
    } catch (const SessionJournalError&) {
    }
    return texts;
}

// Waits until the journal on disk holds `segments` segments.
inline bool journaled(const fs::path& data, std::size_t segments)
{
    return pollFor([&] { return journaledTexts(data).size() >= segments; }, waitMs);
}

struct ListedRecord {
    std::string title, audioFile, texts;
    int duration = 0;
};

inline ListedRecord parseRecord(const std::string& line)
{
    // "<id>|<title>|<duration>|<audio file or ->|<texts joined by " / ">"
    std::vector<std::string> fields;
    std::size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        const auto bar = line.find('|', at);
        fields.push_back(line.substr(at, bar - at));
        at = bar + 1;
    }
    fields.push_back(line.substr(at));
    return {fields[1], fields[3], fields[4], std::stoi(fields[2])};
}

inline std::vector<std::string> split(const std::string& texts)
{
    std::vector<std::string> out;
    if (texts.empty())
        return out;
    std::size_t at = 0;
    for (std::size_t bar; (bar = texts.find(" / ", at)) != std::string::npos; at = bar + 3)
        out.push_back(texts.substr(at, bar - at));
    out.push_back(texts.substr(at));
    return out;
}

inline bool startsWith(const std::vector<std::string>& list, const std::vector<std::string>& prefix)
{
    return prefix.size() <= list.size() && std::equal(prefix.begin(), prefix.end(), list.begin());
}

// What a killed session must come back as.
struct Expected {
    // The segments on disk just before the kill, and those the store had:
    // the record holds the first and nothing beyond the second (a segment
    // finalised in the instant before the kill may or may not have reached
    // the disk).
    std::vector<std::string> journaled;
    std::vector<std::string> finals;
    std::int64_t samplesOnDisk = 0; // the recording held at least this before the kill
    double secondsRunning = 0;      // the killed process ran no longer than this
};

// Kills the driver the way a crash ends a process, noting what it left.
inline void killNoting(Driver& driver, const fs::path& data, Expected& expected)
{
    expected.journaled = journaledTexts(data);
    expected.secondsRunning = driver.secondsRunning();
    driver.kill();
    expected.finals = driver.linesStartingWith("final ");
}

// Launches again and checks the one recovered record.
inline void expectRecovered(const fs::path& data, const Expected& expected)
{
    Driver next(data);
    const auto recovered = next.waitForLine("recovered ");
    ASSERT_TRUE(recovered) << "the next launch never finished its recovery";
    EXPECT_EQ(*recovered, "1");
    ASSERT_TRUE(next.waitForLine("settled"));
    const auto records = next.linesStartingWith("record ");
    ASSERT_EQ(records.size(), 1u);
    const ListedRecord r = parseRecord(records.front());
    const std::vector<std::string> texts = split(r.texts);
    EXPECT_TRUE(startsWith(texts, expected.journaled)) << "every segment on disk: " << r.texts;
    EXPECT_TRUE(startsWith(expected.finals, texts)) << "nothing the session did not finalise: " << r.texts;
    EXPECT_TRUE(r.title.rfind("Live transcript · ", 0) == 0) << r.title;
    EXPECT_EQ(next.linesStartingWith("toast "), std::vector<std::string>{"An unfinished live transcript was recovered"});
    ASSERT_NE(r.audioFile, "-");
    const fs::path audio = data / "Audio" / r.audioFile;
    const std::int64_t decoded = decodedSamples(audio);
    // The audio reaches the last fragment on disk before the kill, and no
    // further than the process lived.
    EXPECT_GE(decoded, expected.samplesOnDisk - 1024);
    EXPECT_LE(static_cast<double>(decoded), (expected.secondsRunning + 1.0) * 16000.0);
    EXPECT_GE(r.duration, static_cast<int>(expected.samplesOnDisk / 16000));
    next.quit();
    EXPECT_TRUE(sessionFile(data, ".journal").empty()) << "the journal goes once the record is saved";
    EXPECT_TRUE(sessionFile(data, ".m4a").empty());
}

class LiveCrashTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LODRA_REQUIRE(pulseUp(), "the test harness's PulseAudio server with the virtual microphone");
        fs::create_directories(data);
    }

    TempDir dir;
    const fs::path data = dir / "data" / "Lodra";
    const std::string sentence = [] {
        std::ifstream in(fixturesDir() / "audio" / "speech.txt");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
};

} // namespace lodra::test
