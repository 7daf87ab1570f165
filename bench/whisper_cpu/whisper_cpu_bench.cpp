// The CPU backend variants, by hand:
//   whisper_cpu_bench model.bin [variant ...]
// For each variant (default: "haswell", the AVX2 level the portable build
// had, then the one this processor gets), in a child process of its own
// since a process loads one CPU backend: the encoder time of one window and
// one whole decode of 15 s of audio (the text capped at 32 tokens so random
// weights cannot run long), with 1 and 4 threads, the median of 3 runs.
// Generate a model of real size with
//   tests/fixtures/whisper_model.py /tmp/base/ggml-base.bin --dimensions base
#include "Nerova/engines/whisper_cpu_backend.h"

#include <whisper.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double median3(auto&& run)
{
    std::vector<double> ms;
    for (int i = 0; i < 3; ++i) {
        const auto start = Clock::now();
        run();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::ranges::sort(ms);
    return ms[1];
}

std::vector<float> speechLike(double seconds)
{
    std::vector<float> samples(static_cast<size_t>(seconds * 16000));
    for (size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / 16000.0;
        samples[i] = 0.1f * static_cast<float>(std::sin(2 * M_PI * (180.0 + 40.0 * std::sin(6 * M_PI * t)) * t));
    }
    return samples;
}

void whisperQuiet(ggml_log_level, const char*, void*) {}

int child(const char* model)
{
    whisper_log_set(whisperQuiet, nullptr);
    const auto& backend = nerova::loadWhisperCpuBackend();
    whisper_context* ctx = whisper_init_from_file_with_params(model, whisper_context_default_params());
    if (!ctx) {
        std::fprintf(stderr, "cannot load %s\n", model);
        return 1;
    }
    const auto audio = speechLike(15.0);
    for (int threads : {1, 4}) {
        whisper_pcm_to_mel(ctx, audio.data(), static_cast<int>(audio.size()), threads);
        whisper_encode(ctx, 0, threads); // warm-up
        const double encode = median3([&] { whisper_encode(ctx, 0, threads); });
        whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
        params.n_threads = threads;
        params.no_timestamps = true;
        params.single_segment = true;
        params.max_tokens = 32;
        params.temperature_inc = 0.0f;
        params.print_progress = false;
        params.language = "en";
        const double decode = median3([&] { whisper_full(ctx, params, audio.data(), static_cast<int>(audio.size())); });
        std::printf("%-12s threads %d  encoder %8.1f ms  15 s window decode %8.1f ms\n", backend.variant.c_str(),
                    threads, encode, decode);
        std::fflush(stdout);
    }
    whisper_free(ctx);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s model.bin [variant ...]\n", argv[0]);
        return 2;
    }
    if (std::getenv("LODRA_BENCH_CHILD"))
        return child(argv[1]);
    std::vector<std::string> variants(argv + 2, argv + argc);
    if (variants.empty())
        variants = {"haswell", ""};
    for (const auto& variant : variants) {
        const std::string command = "LODRA_BENCH_CHILD=1 LODRA_GGML_CPU_VARIANT='" + variant + "' '" + argv[0]
                                    + "' '" + argv[1] + "'";
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "variant %s failed\n", variant.empty() ? "(best)" : variant.c_str());
    }
    return 0;
}
