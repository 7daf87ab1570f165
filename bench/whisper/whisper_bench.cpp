// Whisper engines, by hand:
//   whisper_bench [model.bin] [seconds of audio] [stream speed-up] [threads]
// 1. The file backend against whisper_full called directly on the same audio
//    and model with the same parameters: the overhead ratio (target <= 1.05).
// 2. The streaming backend over the same audio delivered in 100 ms chunks at
//    real time (or `speed-up` times faster): window decodes and CPU time per
//    minute of audio.
// The default model is the tiny test model the build generates; pass a real
// ggml model (e.g. ggml-base.bin) for figures that mean something for users.
//
//   whisper_bench --file-route stream|windows model.bin [seconds] [threads]
// runs one file job's engine alone, without the application around it (for
// a profiler such as callgrind, which the application's Qt libraries keep
// out): speech-like audio of `seconds` through the streaming backend as file
// jobs fed it before (one second of audio per 50 ms), or through the file
// backend's whole windows as fast as it reads; prints the window decodes and
// the events.
//
//   whisper_bench --live model.bin [seconds=60] [threads=4] [runs=1]
// live speech as a microphone delivers it (speech-like audio in 100 ms
// chunks at real time) through the streaming backend: how far each final
// lags behind the audio it ends with (arrival minus the end of its segment
// in the stream), the largest lag, the lag of the last final (the backlog
// after the whole stretch of speech) and the window decodes for partial
// texts and for finals. Use a real-size model (whisper_model.py --dimensions
// small --fixed-text) for figures that mean something.
#include "Nerova/core/cancellable_sleep.h"
#include "Nerova/engines/whisper_backend.h"
#include "Nerova/core/thread_waits.h"
#include "Nerova/engines/whisper_cpu_backend.h"
#include "Nerova/engines/whisper_stream_backend.h"

#include <whisper.h>

#include "common/speech_audio.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace nerova;
using Clock = std::chrono::steady_clock;

namespace {

// Speech-like audio: 2.5 s of a wobbling tone, 1 s of faint noise, repeated.
std::vector<float> syntheticSpeech(double seconds)
{
    std::vector<float> samples(static_cast<size_t>(seconds * 16000));
    unsigned noise = 1;
    for (size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / 16000.0;
        noise = noise * 1103515245u + 12345u;
        const float hiss = 0.002f * (static_cast<float>((noise >> 16) & 0x7fff) / 16384.0f - 1.0f);
        const bool voiced = std::fmod(t, 3.5) < 2.5;
        const double f = 180.0 + 40.0 * std::sin(2 * M_PI * 3.0 * t);
        samples[i] = hiss + (voiced ? 0.1f * static_cast<float>(std::sin(2 * M_PI * f * t)) : 0.0f);
    }
    return samples;
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// `audio` in chunks of `size` samples (the last one shorter).
std::vector<AudioChunk> chunksOf(const std::vector<float>& audio, size_t size)
{
    std::vector<AudioChunk> chunks;
    for (size_t i = 0; i < audio.size(); i += size)
        chunks.push_back({std::vector<float>(audio.begin() + static_cast<std::ptrdiff_t>(i),
                                             audio.begin() + static_cast<std::ptrdiff_t>(std::min(audio.size(), i + size))),
                          16000.0});
    return chunks;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// whisper_full with the file backend's parameters, on a context of its own.
double directRun(whisper_context* context, const std::vector<float>& samples, int threads, std::string& text)
{
    whisper_full_params p = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    if (threads > 0)
        p.n_threads = threads;
    p.print_progress = false;
    p.print_timestamps = false;
    p.language = "en";
    p.temperature_inc = 0.2f;
    p.max_initial_ts = 0.0f;
    p.suppress_blank = false;
    const auto started = Clock::now();
    if (whisper_full(context, p, samples.data(), static_cast<int>(samples.size())) != 0)
        std::fprintf(stderr, "whisper_full failed\n");
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    text.clear();
    for (int i = 0; i < whisper_full_n_segments(context); ++i)
        text += whisper_full_get_segment_text(context, i);
    return seconds;
}

} // namespace

int fileRoute(const std::string& route, const std::filesystem::path& model, double seconds, int threads)
{
    const std::vector<float> audio = lodra::bench::speechLikeAudio(seconds, 7, 0.0005F);
    const std::vector<AudioChunk> chunks = chunksOf(audio, 16000);
    int windows = 0;
    int partialDecodes = 0;
    double audioDecoded = 0;
    WhisperTuning tuning;
    tuning.threads = threads;
    tuning.onWindowDecoded = [&](const WhisperTuning::WindowDecode& decode) {
        ++windows;
        partialDecodes += decode.partial ? 1 : 0;
        audioDecoded += decode.audioSeconds;
    };
    tuning.onFileWindow = [&] { ++windows; };
    std::shared_ptr<TranscriptionEngine> engine;
    std::chrono::milliseconds pause{0};
    if (route == "stream") {
        engine = std::make_shared<WhisperStreamBackend>(model.parent_path(), "zh", "以下是简体中文和英文混合的口语记录。", tuning);
        pause = std::chrono::milliseconds(50);
    } else {
        engine = std::make_shared<WhisperBackend>(model.parent_path(),
                                                  WhisperSegmentOutput{"zh", "以下是简体中文和英文混合的口语记录。"}, tuning);
    }
    auto feed = spawnStream<AudioChunk>([&chunks, pause](Sender<AudioChunk>& out) {
        auto next = Clock::now();
        for (const auto& chunk : chunks) {
            if (!out.send(chunk, 8))
                return;
            next += pause;
            if (!cancellableSleep(out.stopToken(), next - Clock::now()))
                return;
        }
    });
    const double cpuBefore = cpuSeconds();
    const auto started = Clock::now();
    auto events = engine->transcribe(std::move(feed), {});
    int partials = 0, finals = 0;
    while (auto event = events.next())
        (event->isFinal() ? finals : partials)++;
    std::printf("%s route, %.0f s of audio: %d window decodes (%d for partial texts, %.1f s of audio in the "
                "decodes of the streaming route), %d partial and %d final events, CPU %.1f s, wall %.1f s\n",
                route.c_str(), seconds, windows, partialDecodes, audioDecoded, partials, finals,
                cpuSeconds() - cpuBefore, std::chrono::duration<double>(Clock::now() - started).count());
    return 0;
}

int liveBacklog(const std::filesystem::path& model, double seconds, int threads, int runs)
{
    const std::vector<float> audio = lodra::bench::speechLikeAudio(seconds, 11, 0.0005F);
    const std::vector<AudioChunk> chunks = chunksOf(audio, 1600);
    int partialDecodes = 0;
    int finalDecodes = 0;
    double decodeSeconds = 0;
    WhisperTuning tuning;
    tuning.threads = threads;
    tuning.onWindowDecoded = [&](const WhisperTuning::WindowDecode& decode) {
        (decode.partial ? partialDecodes : finalDecodes)++;
        decodeSeconds += decode.seconds;
    };
    WhisperStreamBackend stream(model.parent_path(), "zh", "以下是简体中文和英文混合的口语记录。", tuning);
    stream.warmUp();
    std::printf("live stream, %.0f s of speech-like audio at real time, %d threads, model %s\n", seconds, threads,
                model.c_str());
    for (int run = 0; run < runs; ++run) {
        partialDecodes = finalDecodes = 0;
        decodeSeconds = 0;
        const auto started = Clock::now();
        auto feed = spawnStream<AudioChunk>([&chunks, started](Sender<AudioChunk>& out) {
            auto next = started;
            for (const auto& chunk : chunks) {
                next += std::chrono::milliseconds(100);
                if (!cancellableSleep(out.stopToken(), next - Clock::now()) || !out.send(chunk))
                    return;
            }
        });
        auto events = stream.transcribe(std::move(feed), {});
        std::vector<double> lags;
        int partials = 0;
        double lastEnd = 0;
        while (auto event = events.next()) {
            if (!event->isFinal()) {
                ++partials;
                continue;
            }
            const double at = std::chrono::duration<double>(Clock::now() - started).count();
            if (!event->result.segments.empty()) {
                lastEnd = event->result.segments.front().end;
                lags.push_back(at - lastEnd);
            }
        }
        const double wall = std::chrono::duration<double>(Clock::now() - started).count();
        double load = 0;
        getloadavg(&load, 1);
        if (lags.empty()) {
            std::printf("  run %d: no finals\n", run + 1);
            continue;
        }
        std::string list;
        for (double lag : lags)
            list += (list.empty() ? "" : " ") + std::to_string(lag).substr(0, 4);
        std::printf("  run %d: %zu finals, lag behind the audio: median %.2f s, max %.2f s, last %.2f s "
                    "(segment ending at %.1f s); end of audio -> last final %.2f s; window decodes: %d partial, "
                    "%d final (%.1f s decoding), %d partial events; load %.1f\n    lags: %s\n",
                    run + 1, lags.size(), median(lags), *std::max_element(lags.begin(), lags.end()), lags.back(),
                    lastEnd, wall - seconds, partialDecodes, finalDecodes, decodeSeconds, partials, load, list.c_str());
        std::fflush(stdout);
    }
    return 0;
}

int main(int argc, char** argv)
{
    // Whisper's threads wait as in the program (OMP_WAIT_POLICY or
    // GOMP_SPINCOUNT in the environment override it).
    nerova::preferPassiveThreadWaits(argv);
    if (argc > 2 && std::string(argv[1]) == "--live")
        return liveBacklog(argv[2], argc > 3 ? std::stod(argv[3]) : 60.0, argc > 4 ? std::stoi(argv[4]) : 4,
                           argc > 5 ? std::stoi(argv[5]) : 1);
    if (argc > 2 && std::string(argv[1]) == "--file-route")
        return fileRoute(argv[2], argc > 3 ? argv[3] : LODRA_DEFAULT_WHISPER_MODEL, argc > 4 ? std::stod(argv[4]) : 60.0,
                         argc > 5 ? std::stoi(argv[5]) : 0);
    const std::filesystem::path model = argc > 1 ? argv[1] : LODRA_DEFAULT_WHISPER_MODEL;
    const double seconds = argc > 2 ? std::stod(argv[2]) : 60.0;
    const double speedUp = argc > 3 ? std::stod(argv[3]) : 1.0;
    const int threads = argc > 4 ? std::stoi(argv[4]) : 0; // 0: whisper.cpp's default
    const int rounds = 9;
    const std::vector<float> audio = syntheticSpeech(seconds);
    std::printf("model %s, %.0f s of audio\n", model.c_str(), seconds);

    // 1. File backend against whisper_full.
    whisper_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
    // The CPU backend module, loaded as the program loads it (the engines
    // below would; whisper_init alone finds no device).
    std::printf("CPU backend: %s\n", loadWhisperCpuBackend().variant.c_str());
    whisper_context* context = whisper_init_from_file_with_params(model.c_str(), whisper_context_default_params());
    if (!context) {
        std::fprintf(stderr, "cannot load %s\n", model.c_str());
        return 1;
    }
    WhisperTuning fileTuning;
    fileTuning.threads = threads;
    WhisperBackend backend(std::nullopt, model.parent_path(), std::nullopt, fileTuning);
    const std::vector<AudioChunk> chunks = chunksOf(audio, 1600);
    TranscriptionOptions options;
    options.locale = "en-US";
    std::string directText;
    directRun(context, audio, threads, directText);                          // warm
    std::string oursText = backend.transcribe(chunks, options).result.text; // loads and warms
    // Interleaved, so that a change in the machine's load hits both alike.
    std::vector<double> direct, ours;
    for (int i = 0; i < rounds; ++i) {
        direct.push_back(directRun(context, audio, threads, directText));
        const auto started = Clock::now();
        oursText = backend.transcribe(chunks, options).result.text;
        ours.push_back(std::chrono::duration<double>(Clock::now() - started).count());
    }
    whisper_free(context);
    // The fastest round is the steadiest estimate on a busy machine.
    const double oursMin = *std::min_element(ours.begin(), ours.end());
    const double directMin = *std::min_element(direct.begin(), direct.end());
    std::printf("file backend: %.3f s, whisper_full: %.3f s (fastest of %d), overhead ratio %.3f "
                "(medians %.3f / %.3f s: %.3f)\n",
                oursMin, directMin, rounds, oursMin / directMin, median(ours), median(direct),
                median(ours) / median(direct));
    std::printf("  texts %s\n", oursText.size() == 0 || directText.find(oursText.substr(0, 20)) != std::string::npos
                                    ? "agree"
                                    : "DIFFER");

    // 2. Streaming backend at (sped-up) real time.
    int decodes = 0;
    double decodeSeconds = 0;
    WhisperTuning tuning;
    tuning.threads = threads;
    tuning.onWindowDecoded = [&](const WhisperTuning::WindowDecode& decode) {
        ++decodes;
        decodeSeconds += decode.seconds;
    };
    WhisperStreamBackend stream(model.parent_path(), "en", std::nullopt, tuning);
    stream.warmUp();
    const auto every = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(0.1 / speedUp));
    auto feed = spawnStream<AudioChunk>([&chunks, every](Sender<AudioChunk>& out) {
        auto next = Clock::now();
        for (const auto& chunk : chunks) {
            next += every;
            if (!cancellableSleep(out.stopToken(), next - Clock::now()) || !out.send(chunk))
                return;
        }
    });
    const double cpuBefore = cpuSeconds();
    const auto started = Clock::now();
    auto events = stream.transcribe(std::move(feed), {});
    int partials = 0, finals = 0;
    while (auto event = events.next())
        (event->isFinal() ? finals : partials)++;
    const double wall = std::chrono::duration<double>(Clock::now() - started).count();
    const double cpu = cpuSeconds() - cpuBefore;
    const double minutes = seconds / 60.0;
    std::printf("stream at %.1fx real time: %d window decodes (%.1f per audio minute, %.2f s decoding), "
                "%d partials, %d finals, CPU %.2f s per audio minute, wall %.1f s\n",
                speedUp, decodes, decodes / minutes, decodeSeconds, partials, finals, cpu / minutes, wall);
    return 0;
}
