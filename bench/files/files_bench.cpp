// File jobs through the real queue and the generated SenseVoice model.
//
//   bench_files queue         20 one-minute files: the queue's total time
//                             against the engine's own decode time of the same
//                             audio and the feeder's pacing floor (50 ms per
//                             second of audio), and the longest stall of the
//                             main thread while the queue runs.
//   bench_files long [min]    one file of `min` minutes (default 180) on the
//                             streaming route: peak resident memory above the
//                             idle process, sampled while it runs.
#include "Lodra/core/background.h"
#include "Lodra/files/file_queue.h"

#pragma push_macro("emit")
#undef emit
#include "Nerova/engines/sherpa_stream_backend.h"
#include "common/measure.h"
#include "common/speech_audio.h"
#pragma pop_macro("emit")

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

using namespace lodra;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const fs::path senseVoice = fs::path(LODRA_BENCH_FIXTURES) / "onnx" / "sense-voice";

void writeWav(const fs::path& file, const std::vector<float>& samples)
{
    std::ofstream out(file, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const auto bytes = static_cast<std::uint32_t>(samples.size() * 2);
    out.write("RIFF", 4);
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(16000);
    u32(32000);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(bytes);
    for (float s : samples)
        u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::clamp(s, -1.0F, 1.0F) * 32767.0F)));
}

struct QueueRun {
    double seconds = 0;
    double longestStallMs = 0;
    long peakRssKiB = 0;
    int done = 0;
    int failed = 0;
};

// Runs `files` through a queue over `engine`; watches the main thread with a
// 5 ms timer and samples the resident memory every 250 ms.
QueueRun runQueue(const std::vector<fs::path>& files, std::shared_ptr<nerova::TranscriptionEngine> engine)
{
    FileQueueHost host;
    host.settings = [] {
        FileJobSettings s;
        s.modelID = QStringLiteral("sensevoice-small");
        s.modelName = QStringLiteral("SenseVoice Small");
        s.engine.modelID = s.modelID;
        s.engine.language = UILanguage::en;
        return s;
    };
    host.ensureDiarizationModels = [] {};
    host.showToast = [](const QString&) {};
    host.strings = []() -> const L10n& { return L10n::en(); };
    host.showFiles = [] {};
    host.saveRecord = [](const TranscriptRecord&) { return std::error_code(); };
    host.now = [] { return QDateTime::currentDateTime(); };
    host.notifyDone = [] { return false; };
    FileQueue queue(std::move(host), [engine](const FileEngineRequest&) { return engine; }, nullptr,
                    std::make_shared<DiarizerFactory>());

    QueueRun run;
    QElapsedTimer sinceTick;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        run.longestStallMs = std::max(run.longestStallMs, static_cast<double>(sinceTick.nsecsElapsed()) / 1e6 - 5.0);
        sinceTick.restart();
    });
    QTimer memory;
    QObject::connect(&memory, &QTimer::timeout, [&] { run.peakRssKiB = std::max(run.peakRssKiB, bench::procStatusKiB("VmRSS:")); });

    QList<QUrl> urls;
    for (const auto& file : files)
        urls.append(QUrl::fromLocalFile(QString::fromStdString(file.string())));
    const auto start = Clock::now();
    sinceTick.start();
    probe.start(5);
    memory.start(250);
    queue.addFiles(urls);
    while (queue.runningJobId())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (const auto& job : queue.jobs())
        (job.status.kind == JobStatus::Kind::done ? run.done : run.failed)++;
    return run;
}

int benchQueue(const fs::path& dir)
{
    constexpr int fileCount = 20;
    constexpr double seconds = 60;
    std::vector<fs::path> files;
    std::vector<std::vector<float>> audio;
    for (int i = 0; i < fileCount; ++i) {
        audio.push_back(bench::speechLikeAudio(seconds, 100 + static_cast<unsigned>(i), 0.0005F));
        files.push_back(dir / ("minute-" + std::to_string(i) + ".wav"));
        writeWav(files.back(), audio.back());
    }
    auto engine = std::make_shared<nerova::SherpaOnnxStreamBackend>(senseVoice);
    engine->warmUp();

    // The engine's own time: the same audio handed over at once.
    double decode = 0;
    for (const auto& samples : audio) {
        std::vector<nerova::AudioChunk> chunks;
        for (std::size_t at = 0; at < samples.size(); at += 16000)
            chunks.push_back({{samples.begin() + static_cast<std::ptrdiff_t>(at),
                               samples.begin() + static_cast<std::ptrdiff_t>(std::min(samples.size(), at + 16000))},
                              16000});
        const auto t0 = Clock::now();
        engine->transcribe(std::move(chunks), nerova::TranscriptionOptions{});
        decode += std::chrono::duration<double>(Clock::now() - t0).count();
    }
    const double floor = fileCount * seconds * feedPause.count() / 1000.0;

    const QueueRun run = runQueue(files, engine);
    const double bound = std::max(decode, floor);
    std::printf("queue of %d x %.0f s files: done %d, failed %d\n", fileCount, seconds, run.done, run.failed);
    std::printf("  total %.2f s | engine decode %.2f s | pacing floor %.2f s\n", run.seconds, decode, floor);
    std::printf("  overhead beyond the larger of the two: %.2f s (%.1f %%)\n", run.seconds - bound,
                100.0 * (run.seconds - bound) / bound);
    std::printf("  overhead beyond their sum: %.2f s (%.1f %%)\n", run.seconds - (decode + floor),
                100.0 * (run.seconds - (decode + floor)) / (decode + floor));
    std::printf("  longest main-thread stall beyond the 5 ms probe: %.2f ms\n", run.longestStallMs);
    return run.failed == 0 ? 0 : 1;
}

int benchLong(const fs::path& dir, double minutes)
{
    const fs::path file = dir / "long.mp3";
    // 3 s of tone, 2 s of silence, over and over; 16 kHz mono MP3.
    const std::string command = "ffmpeg -hide_banner -loglevel error -y -nostdin -f lavfi -i \"aevalsrc='0.2*sin(2*PI*300*t)*lt(mod(t\\,5)\\,3)':s=16000:d="
                                + std::to_string(static_cast<int>(minutes * 60)) + "\" -ac 1 -c:a libmp3lame -b:a 32k \"" + file.string() + "\"";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "could not make %s\n", file.c_str());
        return 1;
    }
    auto engine = std::make_shared<nerova::SherpaOnnxStreamBackend>(senseVoice);
    engine->warmUp();
    const long idle = bench::procStatusKiB("VmRSS:");
    const QueueRun run = runQueue({file}, engine);
    std::printf("one %.0f-minute file on the streaming route: %s in %.1f s\n", minutes, run.done ? "done" : "FAILED",
                run.seconds);
    std::printf("  resident memory: idle %.1f MiB, peak while running %.1f MiB, above idle %.1f MiB\n", idle / 1024.0,
                run.peakRssKiB / 1024.0, (run.peakRssKiB - idle) / 1024.0);
    std::printf("  longest main-thread stall beyond the 5 ms probe: %.2f ms\n", run.longestStallMs);
    return run.done == 1 ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "queue";
    char pattern[] = "/tmp/lodra-bench-files-XXXXXX";
    const fs::path dir = mkdtemp(pattern);
    int status = 0;
    if (mode == "long")
        status = benchLong(dir, argc > 2 ? std::atof(argv[2]) : 180.0);
    else
        status = benchQueue(dir);
    waitForBackgroundWork(30000);
    fs::remove_all(dir);
    return status;
}
