// The streaming backend's cost over the recognizer's own: 10 minutes of
// utterances and pauses through SherpaOnnxStreamBackend (fed as fast as it
// takes them, like a file), then the same ranges decoded directly with the
// sherpa-onnx offline recognizer. Prints both times, the ratio and the peak
// resident memory after each phase.
#include "Nerova/engines/sherpa_onnx_c_api.h"
#include "Nerova/engines/sherpa_recognizer.h"
#include "Nerova/engines/sherpa_stream_backend.h"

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

// Utterances of 1.5–6 s (a few tones with noise) separated by 0.6–1.5 s of
// near silence.
std::vector<float> makeAudio(double minutes)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> speechLen(1.5, 6.0), pauseLen(0.6, 1.5), pitch(120, 400);
    std::normal_distribution<float> noise(0.0f, 0.0005f);
    const size_t total = static_cast<size_t>(minutes * 60 * 16000);
    std::vector<float> audio;
    audio.reserve(total);
    bool speech = false;
    while (audio.size() < total) {
        size_t n = static_cast<size_t>((speech ? speechLen(rng) : pauseLen(rng)) * 16000);
        double f = pitch(rng);
        for (size_t i = 0; i < n && audio.size() < total; ++i) {
            double t = static_cast<double>(i) / 16000;
            float v = noise(rng);
            if (speech)
                v += static_cast<float>(0.2 * std::sin(2 * M_PI * f * t) + 0.1 * std::sin(2 * M_PI * 2.3 * f * t));
            audio.push_back(v);
        }
        speech = !speech;
    }
    return audio;
}

} // namespace

int main(int argc, char** argv)
{
    const double minutes = argc > 1 ? std::atof(argv[1]) : 10.0;
    const std::filesystem::path folder = std::filesystem::path(LODRA_BENCH_FIXTURES) / "onnx" / "sense-voice";
    const std::vector<float> audio = makeAudio(minutes);
    std::printf("audio: %.1f min, model: %s\n", minutes, folder.c_str());
    std::printf("peak RSS before: %ld MiB\n", peakRssMiB());

    // The backend, recognizer created first so both phases decode only.
    SherpaOnnxStreamBackend backend(folder);
    backend.warmUp();
    std::vector<AudioChunk> chunks;
    const size_t chunkSamples = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1600;
    for (size_t at = 0; at < audio.size(); at += chunkSamples)
        chunks.push_back({std::vector<float>(audio.begin() + at, audio.begin() + std::min(audio.size(), at + chunkSamples)),
                          16000.0});
    std::vector<std::pair<int64_t, int64_t>> ranges;
    const auto backendStart = Clock::now();
    auto t0 = backendStart;
    Clock::time_point firstFinal{}, lastFinal{};
    EventStream events = backend.transcribe(streamOf(std::move(chunks)), {});
    while (auto e = events.next()) {
        if (e->isFinal()) {
            lastFinal = Clock::now();
            if (firstFinal == Clock::time_point{})
                firstFinal = lastFinal;
        }
        if (e->isFinal())
            for (const auto& s : e->result.segments)
                ranges.emplace_back(std::llround(s.start * 16000), std::llround(s.end * 16000));
    }
    const double backendSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf("backend: %zu finals in %.3f s (peak RSS %ld MiB)\n", ranges.size(), backendSeconds, peakRssMiB());

    // The same ranges straight through the C API.
    CStrings strings;
    auto config = buildRecognizerConfig(SherpaOnnxKind::senseVoice, folder, std::nullopt, strings);
    const SherpaOnnxOfflineRecognizer* recognizer = SherpaOnnxCreateOfflineRecognizer(&config);
    if (!recognizer)
        return 1;
    size_t texts = 0;
    t0 = Clock::now();
    for (auto [from, to] : ranges) {
        to = std::min<int64_t>(to, static_cast<int64_t>(audio.size()));
        const SherpaOnnxOfflineStream* stream = SherpaOnnxCreateOfflineStream(recognizer);
        SherpaOnnxAcceptWaveformOffline(stream, 16000, audio.data() + from, static_cast<int32_t>(to - from));
        SherpaOnnxDecodeOfflineStream(recognizer, stream);
        const auto* result = SherpaOnnxGetOfflineStreamResult(stream);
        texts += result && result->text && *result->text;
        SherpaOnnxDestroyOfflineRecognizerResult(result);
        SherpaOnnxDestroyOfflineStream(stream);
    }
    const double directSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
    SherpaOnnxDestroyOfflineRecognizer(recognizer);
    std::printf("direct:  %zu texts in %.3f s (peak RSS %ld MiB)\n", texts, directSeconds, peakRssMiB());
    std::printf("overhead ratio: %.3f\n", backendSeconds / directSeconds);
    // The loop's start (the first passes, which wait 120 ms while the feeder
    // is still ahead of them) is a fixed cost; between the first and the last
    // final the backend decodes at its steady pace.
    const double stretch = std::chrono::duration<double>(lastFinal - firstFinal).count();
    const double directShare = directSeconds * static_cast<double>(ranges.size() - 1) / static_cast<double>(ranges.size());
    std::printf("start-up before the first final: %.3f s; steady-state ratio: %.3f\n",
                std::chrono::duration<double>(firstFinal - backendStart).count(), stretch / directShare);
    return 0;
}
