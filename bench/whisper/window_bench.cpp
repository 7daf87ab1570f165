// One Whisper window decode at a catalog model's real size, with the
// parameters the streaming backend uses (greedy, no timestamps, no context,
// no temperature fallback), for windows of 2, 8 and 15 s on 1 and 4 threads.
// The model comes from tests/fixtures/whisper_model.py --dimensions (random
// weights, generated at benchmark time): its compute per window is the real
// model's, but it decodes noise, so the decoder is capped at 32 tokens.
//   whisper_window_bench <ggml model> [repeats] [threads,...]
// ggml's CPU backend is a loadable module here, as in the program: it is
// loaded the program's way before the model.
#include "Nerova/core/thread_waits.h"
#include "Nerova/engines/whisper_cpu_backend.h"

#include <whisper.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

std::vector<float> speechLike(double seconds)
{
    std::vector<float> samples(static_cast<size_t>(seconds * 16000));
    for (size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / 16000.0;
        const double f = 180.0 + 40.0 * std::sin(2 * M_PI * 3.0 * t);
        samples[i] = 0.1f * static_cast<float>(std::sin(2 * M_PI * f * t));
    }
    return samples;
}

void quiet(ggml_log_level, const char*, void*) {}

} // namespace

int main(int argc, char* argv[])
{
    // Whisper's threads wait as in the program (OMP_WAIT_POLICY or
    // GOMP_SPINCOUNT in the environment override it).
    nerova::preferPassiveThreadWaits(argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: whisper_window_bench <ggml model> [repeats] [threads,...]\n");
        return 2;
    }
    const int repeats = std::max(1, argc > 2 ? std::atoi(argv[2]) : 3);
    std::vector<int> threadCounts;
    for (const char* p = argc > 3 ? argv[3] : "1,4"; *p;) {
        threadCounts.push_back(std::max(1, std::atoi(p)));
        while (*p && *p != ',')
            ++p;
        if (*p == ',')
            ++p;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    whisper_log_set(quiet, nullptr);
    try {
        std::printf("CPU backend: %s\n", nerova::loadWhisperCpuBackend().variant.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    whisper_context_params cparams = whisper_context_default_params();
    cparams.use_gpu = false;
    const auto loadStart = std::chrono::steady_clock::now();
    whisper_context* ctx = whisper_init_from_file_with_params(argv[1], cparams);
    if (!ctx) {
        std::fprintf(stderr, "cannot load %s\n", argv[1]);
        return 1;
    }
    std::printf("%s: loaded in %.2f s\n", argv[1],
                std::chrono::duration<double>(std::chrono::steady_clock::now() - loadStart).count());
    for (int threads : threadCounts) {
        for (double seconds : {2.0, 8.0, 15.0}) {
            const auto audio = speechLike(seconds);
            std::vector<double> times;
            int tokens = 0;
            for (int r = 0; r < repeats; ++r) {
                whisper_full_params p = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
                p.n_threads = threads;
                p.print_progress = p.print_realtime = p.print_timestamps = p.print_special = false;
                p.language = "en";
                p.no_timestamps = true;
                p.no_context = true;
                p.temperature = 0.0f;
                p.temperature_inc = 0.0f;
                p.max_tokens = 32;
                const auto start = std::chrono::steady_clock::now();
                if (whisper_full(ctx, p, audio.data(), static_cast<int>(audio.size())) != 0) {
                    std::fprintf(stderr, "decode failed\n");
                    return 1;
                }
                times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
                tokens = 0;
                for (int s = 0; s < whisper_full_n_segments(ctx); ++s)
                    tokens += whisper_full_n_tokens(ctx, s);
            }
            std::sort(times.begin(), times.end());
            const double d = times[times.size() / 2];
            // The streaming policy waits 0.8 × the last decode (0.35 … 2.5 s)
            // after a decode before the next partial decode of the open
            // segment, so new words show after at most interval + decode.
            const double interval = std::clamp(0.8 * d, 0.35, 2.5);
            std::printf("threads %d, window %4.1f s: decode %.2f s (median of %d, %d tokens) -> partial every %.2f s, "
                        "words shown within %.2f s\n",
                        threads, seconds, d, repeats, tokens, interval + d, interval + 2 * d);
        }
    }
    whisper_free(ctx);
    return 0;
}
