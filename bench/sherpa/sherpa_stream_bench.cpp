// The streaming backend's cost over the recognizer's own: 10 minutes of
// utterances and pauses through SherpaOnnxStreamBackend (fed as fast as it
// takes them, like a file), then the same ranges decoded directly with the
// sherpa-onnx offline recognizer. Prints both times, the ratio and the peak
// resident memory after each phase.
#include "Nerova/engines/sherpa_onnx_c_api.h"
#include "Nerova/engines/sherpa_recognizer.h"
#include "Nerova/engines/sherpa_stream_backend.h"
#include "common/speech_audio.h"

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

using namespace nerova;
using Clock = std::chrono::steady_clock;

namespace {

long peakRssMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

struct BackendRun {
    double seconds = 0;
    double startup = 0; // until the first final
    double stretch = 0; // first to last final
    std::vector<std::pair<int64_t, int64_t>> ranges;
};

BackendRun runBackend(SherpaOnnxStreamBackend& backend, const std::vector<float>& audio, size_t chunkSamples)
{
    std::vector<AudioChunk> chunks;
    for (size_t at = 0; at < audio.size(); at += chunkSamples)
        chunks.push_back(
            {std::vector<float>(audio.begin() + at, audio.begin() + std::min(audio.size(), at + chunkSamples)),
             16000.0});
    BackendRun run;
    const auto start = Clock::now();
    Clock::time_point first{}, last{};
    EventStream events = backend.transcribe(streamOf(std::move(chunks)), {});
    while (auto e = events.next()) {
        if (!e->isFinal())
            continue;
        last = Clock::now();
        if (first == Clock::time_point{})
            first = last;
        for (const auto& s : e->result.segments)
            run.ranges.emplace_back(std::llround(s.start * 16000), std::llround(s.end * 16000));
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.startup = std::chrono::duration<double>(first - start).count();
    run.stretch = std::chrono::duration<double>(last - first).count();
    return run;
}

// The same ranges straight through the C API, as a caller without the
// backend would decode them.
double runDirect(const SherpaOnnxOfflineRecognizer* recognizer, const std::vector<float>& audio,
                 const std::vector<std::pair<int64_t, int64_t>>& ranges)
{
    const auto start = Clock::now();
    for (auto [from, to] : ranges) {
        to = std::min<int64_t>(to, static_cast<int64_t>(audio.size()));
        const SherpaOnnxOfflineStream* stream = SherpaOnnxCreateOfflineStream(recognizer);
        SherpaOnnxAcceptWaveformOffline(stream, 16000, audio.data() + from, static_cast<int32_t>(to - from));
        SherpaOnnxDecodeOfflineStream(recognizer, stream);
        SherpaOnnxDestroyOfflineRecognizerResult(SherpaOnnxGetOfflineStreamResult(stream));
        SherpaOnnxDestroyOfflineStream(stream);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

// usage: bench_sherpa_stream [minutes=10] [chunk samples=1600] [repetitions=3]
int main(int argc, char** argv)
{
    const double minutes = argc > 1 ? std::atof(argv[1]) : 10.0;
    const size_t chunkSamples = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1600;
    const int repetitions = argc > 3 ? std::atoi(argv[3]) : 3;
    const std::filesystem::path folder = std::filesystem::path(LODRA_BENCH_FIXTURES) / "onnx" / "sense-voice";
    const std::vector<float> audio = lodra::bench::speechLikeAudio(minutes * 60, 7, 0.0005F);
    std::printf("audio: %.1f min in chunks of %zu samples, model: %s\n", minutes, chunkSamples, folder.c_str());
    std::printf("peak RSS with the audio: %ld MiB\n", peakRssMiB());

    SherpaOnnxStreamBackend backend(folder);
    backend.warmUp();
    CStrings strings;
    auto config = buildRecognizerConfig(SherpaOnnxKind::senseVoice, folder, std::nullopt, strings);
    const SherpaOnnxOfflineRecognizer* recognizer = SherpaOnnxCreateOfflineRecognizer(&config);
    if (!recognizer)
        return 1;

    BackendRun best;
    double bestDirect = 1e9, bestStretchRatio = 1e9;
    for (int i = 0; i < repetitions; ++i) {
        BackendRun run = runBackend(backend, audio, chunkSamples);
        double direct = runDirect(recognizer, audio, run.ranges);
        double share = direct * static_cast<double>(run.ranges.size() - 1) / static_cast<double>(run.ranges.size());
        std::printf("run %d: backend %.3f s (start-up %.3f s), direct %.3f s, %zu finals\n", i + 1, run.seconds,
                    run.startup, direct, run.ranges.size());
        if (best.ranges.empty() || run.seconds < best.seconds)
            best = run;
        bestDirect = std::min(bestDirect, direct);
        bestStretchRatio = std::min(bestStretchRatio, run.stretch / share);
    }
    SherpaOnnxDestroyOfflineRecognizer(recognizer);
    std::printf("best: backend %.3f s, direct %.3f s, overhead ratio %.3f\n", best.seconds, bestDirect,
                best.seconds / bestDirect);
    std::printf("steady state (first to last final) ratio: %.3f; fixed start-up %.3f s\n", bestStretchRatio,
                best.startup);
    std::printf("peak RSS: %ld MiB\n", peakRssMiB());
    return 0;
}
