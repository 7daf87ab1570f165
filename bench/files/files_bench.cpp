// File jobs through the real queue.
//
//   bench_files queue         20 one-minute files with the generated
//                             SenseVoice model: the queue's total time against
//                             the engine's own decode time of the same audio
//                             and the feeder's pacing floor (50 ms per second
//                             of audio), and the longest stall of the main
//                             thread while the queue runs.
//   bench_files long [min] [whisper model folder]
//                             one file of `min` minutes (default 180): peak
//                             resident memory above the idle process, sampled
//                             while it runs (SenseVoice unless a Whisper model
//                             folder is given).
//   bench_files whisper ...   Lodra's queue against whisper.cpp's own tool
//                             (whisper_vs_cli.cpp).
//   bench_files sherpa ...    a file job against decoding its segments
//                             directly (sherpa_direct.cpp).
#include "Lodra/core/background.h"
#include "Nerova/core/malloc_arenas.h"
#include "Nerova/core/thread_waits.h"
#include "bench_modes.h"
#include "queue_run.h"

#pragma push_macro("emit")
#undef emit
#include "Nerova/engines/sherpa_stream_backend.h"
#include "common/measure.h"
#include "common/speech_audio.h"
#pragma pop_macro("emit")

#include <QCoreApplication>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace lodra;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const fs::path senseVoice = fs::path(LODRA_BENCH_FIXTURES) / "onnx" / "sense-voice";

bench::QueueRunOptions senseVoiceQueue(std::shared_ptr<nerova::TranscriptionEngine> engine)
{
    bench::QueueRunOptions options;
    options.request.modelID = QStringLiteral("sensevoice-small");
    options.request.folder = senseVoice;
    options.request.language = UILanguage::en;
    options.engines = [engine](const RecognizerRequest&) { return engine; };
    return options;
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
        bench::writeWav(files.back(), audio.back());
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

    bench::QueueRunOptions options = senseVoiceQueue(engine);
    options.probeStalls = true;
    const bench::QueueRun run = bench::runQueue(files, options);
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

int benchLong(const fs::path& dir, double minutes, const std::optional<fs::path>& whisperFolder)
{
    const fs::path file = dir / "long.mp3";
    // 3 s of tone, 2 s of silence, over and over; 16 kHz mono MP3.
    const std::string command = "ffmpeg -hide_banner -loglevel error -y -nostdin -f lavfi -i \"aevalsrc='0.2*sin(2*PI*300*t)*lt(mod(t\\,5)\\,3)':s=16000:d="
                                + std::to_string(static_cast<int>(minutes * 60)) + "\" -ac 1 -c:a libmp3lame -b:a 32k \"" + file.string() + "\"";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "could not make %s\n", file.c_str());
        return 1;
    }
    bench::QueueRunOptions options;
    const char* what = "SenseVoice";
    if (whisperFolder) {
        // The program's own choice of engine; the model loads with the first job.
        options.request.modelID = QStringLiteral("base"); // any Whisper model of the catalog
        options.request.folder = *whisperFolder;
        options.engines = makeFileRecognizer;
        what = "Whisper";
    } else {
        auto engine = std::make_shared<nerova::SherpaOnnxStreamBackend>(senseVoice);
        engine->warmUp();
        options = senseVoiceQueue(engine);
    }
    options.sampleMemory = true;
    options.probeStalls = true;
    const long idle = bench::rssKiB();
    const bench::QueueRun run = bench::runQueue({file}, options);
    std::printf("one %.0f-minute file with %s: %s in %.1f s (%.1f s of CPU)\n", minutes, what,
                run.done ? "done" : "FAILED", run.seconds, run.cpuSeconds);
    std::printf("  resident memory: idle %.1f MiB%s, peak while running %.1f MiB, above idle %.1f MiB\n",
                idle / 1024.0, whisperFolder ? " (model not loaded yet)" : "", run.peakRssKiB / 1024.0,
                (run.peakRssKiB - idle) / 1024.0);
    if (whisperFolder) {
        std::uintmax_t model = 0;
        for (const auto& entry : fs::directory_iterator(*whisperFolder))
            model += entry.is_regular_file() ? entry.file_size() : 0;
        std::printf("  of which the model's weights about %.1f MiB: the job's own memory %.1f MiB\n",
                    static_cast<double>(model) / 1048576.0,
                    (run.peakRssKiB - idle) / 1024.0 - static_cast<double>(model) / 1048576.0);
    }
    std::printf("  longest main-thread stall beyond the 5 ms probe: %.2f ms\n", run.longestStallMs);
    return run.done == 1 ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[])
{
    // Whisper's threads wait as in the program (OMP_WAIT_POLICY or
    // GOMP_SPINCOUNT in the environment override it), and malloc is set up
    // as the program sets it up: two heaps and its trim threshold
    // (MALLOC_ARENA_MAX or MALLOC_TRIM_THRESHOLD_ in the environment
    // override them: 16 heaps is glibc's own limit on two cores).
    nerova::preferPassiveThreadWaits(argv);
    nerova::setUpMallocAsTheProgramDoes();
    QCoreApplication app(argc, argv);
    const std::vector<std::string> args(argv + 1, argv + argc);
    const std::string mode = args.empty() ? "queue" : args[0];
    char pattern[] = "/tmp/lodra-bench-files-XXXXXX";
    const fs::path dir = mkdtemp(pattern);
    int status = 0;
    if (mode == "long") {
        std::optional<fs::path> whisper;
        if (args.size() > 2)
            whisper = args[2];
        status = benchLong(dir, args.size() > 1 ? std::atof(args[1].c_str()) : 180.0, whisper);
    } else if (mode == "whisper") {
        status = bench::benchWhisperAgainstCli(dir, {args.begin() + 1, args.end()});
    } else if (mode == "sherpa") {
        status = bench::benchSherpaDirect(dir, {args.begin() + 1, args.end()});
    } else {
        status = benchQueue(dir);
    }
    waitForBackgroundWork(30000);
    fs::remove_all(dir);
    return status;
}
