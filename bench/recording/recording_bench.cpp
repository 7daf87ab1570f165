// The kept recording of a live session: encoding `minutes` (default 60) of
// 16 kHz mono speech-like audio to AAC in M4A, against one minute.
//
//   recording_bench [minutes] [work folder]
//
// Prints, for each length: wall time, its fraction of real time, processor
// time, the file's size, and the peak resident memory the encoding added on
// top of the samples (which the session already holds).
#include "Nerova/engines/audio_file_writer.h"
#include "common/measure.h"
#include "common/speech_audio.h"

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

void measure(double minutes, const fs::path& folder)
{
    const std::vector<float> samples = lodra::bench::speechLikeAudio(minutes * 60, 7, 0.002F);
    const fs::path file = folder / ("session-" + std::to_string(static_cast<int>(minutes)) + ".m4a");
    const long before = lodra::bench::procStatusKiB("VmRSS:");
    lodra::bench::resetPeakRss();
    const double cpu0 = lodra::bench::processCpuSeconds();
    const auto t0 = Clock::now();
    nerova::AudioFileWriter::writeM4a(file, samples);
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const double cpu = lodra::bench::processCpuSeconds() - cpu0;
    const long peak = lodra::bench::procStatusKiB("VmHWM:");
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
