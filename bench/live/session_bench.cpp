// A long live session as the application runs it (the store, its journal,
// the engine's pump, recorder and recognizer), fed from a file through the
// capture path faster than real time: speech and silence in turn, for as
// many minutes of audio as asked.
//
//   live_session_bench <pocketsphinx|none> [minutes=60] [speed=10]
//
// Prints, per minute of audio, the process's resident size and its peak in
// that minute; the spread of those peaks from minute 1 to the end; the CPU
// time of the recorder thread (encoding and writing the audio) and of the
// journal thread; and the time from Stop to the record listed. "none": a
// recognizer that only takes the audio and says a line every five seconds
// (the capture path alone).
#include "Lodra/app/app_store.h"
#include "Lodra/core/settings.h"
#include "Lodra/live/microphone_live_engine.h"
#include "Nerova/engines/apple_speech_backend.h"
#include "Nerova/engines/audio_file_source.h"
#include "common/measure.h"
#include "common/qt_wait.h"

#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

using namespace lodra;
using Clock = std::chrono::steady_clock;

namespace {

const std::filesystem::path fixtures = LODRA_BENCH_FIXTURES;
constexpr std::size_t chunk = 640; // 40 ms, as the microphone delivers

// A recognizer that does no recognising: it takes the audio and says one
// line per five seconds of it, so the session still journals its segments.
class ScheduledBackend final : public nerova::TranscriptionEngine {
public:
    using nerova::TranscriptionEngine::transcribe;
    nerova::EventStream transcribe(nerova::AudioStream audio, const nerova::TranscriptionOptions&) override
    {
        return nerova::spawnStream<nerova::TranscriptionEvent>(
            [audio = std::move(audio)](const nerova::Sender<nerova::TranscriptionEvent>& out) mutable {
                std::size_t heard = 0;
                int lines = 0;
                while (auto c = audio.next(out.stopToken())) {
                    heard += c->samples.size();
                    if (heard >= 5 * 16000) {
                        heard = 0;
                        out.send(nerova::TranscriptionEvent::final({"line " + std::to_string(++lines)}));
                    }
                }
            });
    }
};

std::vector<float> speechAndSilence()
{
    std::vector<float> samples;
    auto stream = nerova::AudioFileSource::load(fixtures / "audio" / "speech.wav", 16000);
    while (auto c = stream.next())
        samples.insert(samples.end(), c->samples.begin(), c->samples.end());
    samples.resize(samples.size() + 2 * 16000, 0.0F); // two seconds of silence after each sentence
    return samples;
}

// CPU seconds of this process's threads by name.
std::map<std::string, double> threadCpuSeconds()
{
    std::map<std::string, double> out;
    const long ticks = sysconf(_SC_CLK_TCK);
    DIR* dir = opendir("/proc/self/task");
    if (!dir)
        return out;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        const std::string base = std::string("/proc/self/task/") + e->d_name;
        std::string name;
        std::getline(std::ifstream(base + "/comm"), name);
        std::string stat;
        std::getline(std::ifstream(base + "/stat"), stat);
        const auto close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string f;
        double utime = 0, stime = 0;
        for (int i = 1; fields >> f; ++i) {
            if (i == 12)
                utime = std::stod(f);
            if (i == 13) {
                stime = std::stod(f);
                break;
            }
        }
        out[name] += (utime + stime) / static_cast<double>(ticks);
    }
    closedir(dir);
    return out;
}

struct Minute {
    long rssKiB = 0;
    long peakKiB = 0;
};

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString model = args.value(1, QStringLiteral("pocketsphinx"));
    const int minutes = args.value(2, QStringLiteral("60")).toInt();
    const double speed = args.value(3, QStringLiteral("10")).toDouble();

    const std::vector<float> loop = speechAndSilence();
    const std::size_t total = static_cast<std::size_t>(minutes) * 60 * 16000;
    std::atomic<std::size_t> fed{0};
    std::mutex minutesMutex;
    std::vector<Minute> perMinute;
    std::map<std::string, double> lastThreadCpu;

    MicrophoneLiveEngine::Parts parts = MicrophoneLiveEngine::Parts::real();
    // The capture path from a file: chunks as the microphone gives them, at
    // `speed` times real time; at each minute of audio the memory is read.
    parts.openMicrophone = [&] {
        return nerova::spawnStream<nerova::AudioChunk>([&](const nerova::Sender<nerova::AudioChunk>& out) {
            const auto period = std::chrono::duration<double>(static_cast<double>(chunk) / 16000.0 / speed);
            auto next = Clock::now();
            std::size_t at = 0;
            while (fed < total && !out.isCancelled()) {
                std::vector<float> samples(chunk);
                for (auto& s : samples) {
                    s = loop[at];
                    at = (at + 1) % loop.size();
                }
                if (!out.send(nerova::AudioChunk{std::move(samples), 16000.0}))
                    return;
                const std::size_t now = fed += chunk;
                if (now % (60 * 16000) < chunk) {
                    std::lock_guard lock(minutesMutex);
                    perMinute.push_back({bench::rssKiB(), bench::peakRssKiB()});
                    bench::resetPeakRss();
                    lastThreadCpu = threadCpuSeconds();
                }
                next += std::chrono::duration_cast<Clock::duration>(period);
                std::this_thread::sleep_until(next);
            }
            // The microphone stays open (silence) until the session stops.
            while (!out.isCancelled())
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        });
    };
    if (model == QStringLiteral("none")) {
        parts.recognizers.makeSystemSpeech = [] { return std::make_shared<ScheduledBackend>(); };
    } else {
        parts.recognizers.makeSystemSpeech = [] {
            nerova::AppleSpeechBackend::Config config;
            config.jsgfGrammar = "#JSGF V1.0;\ngrammar commands;\n"
                                 "public <command> = turn on the kitchen light please | open the garage door"
                                 " | what time is it now | play some music in the living room;\n";
            return std::make_shared<nerova::AppleSpeechBackend>(config);
        };
    }

    QTemporaryDir data;
    const QString settingsFile = data.filePath(QStringLiteral("settings.json"));
    std::ofstream(settingsFile.toStdString()) << R"({"lodra.diarization": false, "lodra.saveAudio": true,)"
                                              << R"( "lodra.language": "en", "lodra.liveModelID": "apple-speech"})";
    AppStoreOptions options;
    options.settings = std::make_shared<JsonFileSettings>(settingsFile);
    options.dataRoot = data.path();
    options.documentsDir = data.path();
    options.engine = std::make_unique<MicrophoneLiveEngine>(std::move(parts));
    AppStore store(std::move(options));
    bench::pumpUntil([] { return false; }, 500);

    const double cpu0 = bench::processCpuSeconds();
    const auto wall0 = Clock::now();
    bench::resetPeakRss();
    store.live()->toggleRecording();
    if (!bench::pumpUntil([&] { return fed >= total; }, 24 * 3600 * 1000, 50)) {
        std::fprintf(stderr, "the session did not take its audio\n");
        return 1;
    }
    const std::size_t segments = store.live()->liveSegments().size();
    const auto stopAt = Clock::now();
    const int before = store.records()->transcriptCount();
    store.live()->toggleRecording();
    bench::pumpUntil([&] { return store.records()->transcriptCount() > before; }, 600000, 1);
    const double stopToListedMs = bench::toMs(Clock::now() - stopAt);
    bench::pumpUntil([&] { return store.live()->pendingWork() == 0; }, 600000, 5);
    const double audioAttachedMs = bench::toMs(Clock::now() - stopAt);
    const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
    const double cpu = bench::processCpuSeconds() - cpu0;

    std::lock_guard lock(minutesMutex);
    long lowPeak = 0, highPeak = 0;
    for (std::size_t m = 0; m < perMinute.size(); ++m) {
        std::printf("minute %2zu: RSS %6.1f MB, peak in the minute %6.1f MB\n", m + 1, perMinute[m].rssKiB / 1024.0,
                    perMinute[m].peakKiB / 1024.0);
        if (m == 0)
            continue; // the first minute loads the recognizer
        lowPeak = lowPeak == 0 ? perMinute[m].peakKiB : std::min(lowPeak, perMinute[m].peakKiB);
        highPeak = std::max(highPeak, perMinute[m].peakKiB);
    }
    const auto records = store.records()->records();
    const auto audio = records.isEmpty() || !records.front().audioFile
        ? std::filesystem::path()
        : std::filesystem::path(data.path().toStdString()) / "Audio" / records.front().audioFile->toStdString();
    std::printf("%s, %d min of audio at %.0fx: %zu segments; wall %.0f s, process CPU %.1f s\n", qPrintable(model),
                minutes, speed, segments, wall, cpu);
    std::printf("peak RSS minute 2..%zu: %.1f .. %.1f MB (spread %.1f MB)\n", perMinute.size(), lowPeak / 1024.0,
                highPeak / 1024.0, (highPeak - lowPeak) / 1024.0);
    std::printf("CPU of the recorder thread %.2f s, of the journal thread %.2f s (at the last minute mark)\n",
                lastThreadCpu["lodra-recorder"], lastThreadCpu["lodra-journal"]);
    std::printf("Stop -> record listed %.0f ms; -> audio attached and session files removed %.0f ms\n",
                stopToListedMs, audioAttachedMs);
    if (!audio.empty())
        std::printf("recording %.1f MB\n", static_cast<double>(std::filesystem::file_size(audio)) / 1e6);
    return 0;
}
