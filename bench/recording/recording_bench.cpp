// The kept recording of a live session: encoding `minutes` (default 60) of
// 16 kHz mono speech-like audio to AAC in M4A, against one minute.
//
//   recording_bench [minutes] [work folder]
//
// Prints, for each length: wall time, its fraction of real time, processor
// time, the file's size, and the peak resident memory the encoding added on
// top of the samples (which the session already holds).
#include "Nerova/engines/audio_file_writer.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

long statusKb(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::atol(line.c_str() + std::strlen(key));
    return -1;
}

// Resets the peak resident size the kernel tracks for this process.
void resetPeakRss() { std::ofstream("/proc/self/clear_refs") << "5"; }

double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Voiced stretches of 1.5–6 s (two partials over a little noise) between
// pauses of 0.6–1.5 s: the encoder sees something like a conversation.
std::vector<float> speechLike(double seconds, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> speechLen(1.5, 6.0), pauseLen(0.6, 1.5), pitch(120, 400);
    std::normal_distribution<float> noise(0.0F, 0.002F);
    const auto total = static_cast<std::size_t>(seconds * 16000);
    std::vector<float> audio;
    audio.reserve(total);
    bool speech = false;
    while (audio.size() < total) {
        const auto n = static_cast<std::size_t>((speech ? speechLen(rng) : pauseLen(rng)) * 16000);
        const double f = pitch(rng);
        for (std::size_t i = 0; i < n && audio.size() < total; ++i) {
            const double t = static_cast<double>(i) / 16000;
            float v = noise(rng);
            if (speech)
                v += static_cast<float>(0.2 * std::sin(2 * M_PI * f * t) + 0.1 * std::sin(2 * M_PI * 2.3 * f * t));
            audio.push_back(v);
        }
        speech = !speech;
    }
    return audio;
}

void measure(double minutes, const fs::path& folder)
{
    const std::vector<float> samples = speechLike(minutes * 60, 7);
    const fs::path file = folder / ("session-" + std::to_string(static_cast<int>(minutes)) + ".m4a");
    const long before = statusKb("VmRSS:");
    resetPeakRss();
    const double cpu0 = cpuSeconds();
    const auto t0 = Clock::now();
    nerova::AudioFileWriter::writeM4a(file, samples);
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const double cpu = cpuSeconds() - cpu0;
    const long peak = statusKb("VmHWM:");
    std::printf("%8.0f %10.2f %12.5f %9.2f %12.1f %12ld %12ld\n", minutes, wall, wall / (minutes * 60), cpu,
                static_cast<double>(fs::file_size(file)) / 1024.0, before, peak - before);
}

} // namespace

int main(int argc, char** argv)
{
    const double minutes = argc > 1 ? std::atof(argv[1]) : 60.0;
    const fs::path folder = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "recording-bench";
    fs::create_directories(folder);
    std::printf("%8s %10s %12s %9s %12s %12s %12s\n", "minutes", "wall s", "of realtime", "cpu s", "file KiB",
                "RSS KiB", "+peak KiB");
    measure(1, folder);
    measure(minutes, folder);
    fs::remove_all(folder);
    return 0;
}
