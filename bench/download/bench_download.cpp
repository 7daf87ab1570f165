// Download benchmark, run by hand (one command from a clone):
//   scripts/build.sh -DLODRA_BUILD_BENCH=ON && build/bench/download/bench_download
//   bench_download [total MB (default 2048)] [files (default 4)] [rounds (default 5)]
// Serves a model of several files from the loopback mock hub and fetches it
// in alternating rounds: with the curl command-line tool (as many transfers
// at once as the downloader allows) and with the multi-source downloader,
// which checks every file against the SHA-256 the hub lists and keeps the
// record of each partial file's source and its ETag (the validators of a
// resume). Prints the medians of the rounds: wall time, throughput and their
// ratio, processor time of each side; the machine's load before and after
// (figures taken on a busy machine need a quiet rerun); the downloader's
// peak memory and the time to resume after the connection is cut at 50%.
#include "Nerova/core/log.h"
#include "Nerova/models/hugging_face_hub.h"
#include "Nerova/models/http_session.h"
#include "Nerova/models/multi_source_downloader.h"

#include "tests/models/hub_fixtures.h"
#include "tests/models/mock_hub_server.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <sys/resource.h>

namespace fs = std::filesystem;
using namespace nerova;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string loadAverage()
{
    double load[3] = {};
    if (getloadavg(load, 3) != 3)
        return "unknown";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", load[0], load[1], load[2]);
    return text;
}

// User and system time of this process or of its finished children.
double cpuSeconds(int who)
{
    rusage usage {};
    getrusage(who, &usage);
    auto s = [](timeval t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return s(usage.ru_utime) + s(usage.ru_stime);
}

long peakRssKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

void fillFile(const fs::path& path, std::int64_t size, int seed)
{
    std::error_code ec;
    if (fs::file_size(path, ec) == static_cast<std::uintmax_t>(size))
        return;
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    std::string block(1 << 20, '\0');
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>((i * 131 + static_cast<size_t>(seed) * 17) % 251);
    for (std::int64_t done = 0; done < size; done += static_cast<std::int64_t>(block.size())) {
        block[0] = static_cast<char>(done >> 20); // no two mebibytes alike
        out.write(block.data(), static_cast<std::streamsize>(std::min<std::int64_t>(block.size(), size - done)));
    }
}

} // namespace

int main(int argc, char** argv)
{
    const std::int64_t totalMB = argc > 1 ? std::atoll(argv[1]) : 2048;
    const int fileCount = argc > 2 ? std::atoi(argv[2]) : 4;
    const int rounds = std::max(1, argc > 3 ? std::atoi(argv[3]) : 5);
    const std::int64_t fileSize = totalMB * 1'000'000 / fileCount;
    const int maxConcurrent = 5;
    setLogSink([](LogLevel, std::string_view) {});

    const fs::path work = fs::temp_directory_path() / "lodra-bench-download";
    const fs::path repo = work / "hub/bench/model";
    std::vector<std::string> names;
    for (int i = 0; i < fileCount; ++i) {
        names.push_back("part-" + std::to_string(i) + ".bin");
        fillFile(repo / names.back(), fileSize, i);
    }
    lodra::test::MockHubServer hub(work / "hub");
    const auto source = std::make_shared<HuggingFaceHub>("HuggingFace", hub.host(), "http");
    std::printf("model: %d files, %.0f MB in all, hub on %s\n", fileCount, fileSize * fileCount / 1e6,
                hub.host().c_str());

    // curl, the same files, the same number of transfers at once.
    const fs::path curlDir = work / "curl";
    std::string command = "curl -sS --no-progress-meter --fail --parallel --parallel-max " + std::to_string(maxConcurrent);
    for (const auto& n : names)
        command += " -o '" + (curlDir / n).string() + "' '" + source->fileURL("bench/model", n) + "'";
    std::vector<double> curlCpu;
    std::vector<double> ourCpu;
    auto runCurl = [&] {
        fs::remove_all(curlDir);
        fs::create_directories(curlDir);
        const double cpuBefore = cpuSeconds(RUSAGE_CHILDREN);
        const auto start = Clock::now();
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("curl failed");
        const double s = seconds(Clock::now() - start);
        curlCpu.push_back(cpuSeconds(RUSAGE_CHILDREN) - cpuBefore);
        fs::remove_all(curlDir);
        return s;
    };

    // The downloader: one hub, reached directly.
    const SpeechModelDescriptor model{.id = "bench", .variant = "bench", .estimatedBytes = fileSize * fileCount,
                                      .sourceRepo = "bench/model"};
    MultiSourceModelDownloader::Options options{.sources = {source}};
    const fs::path staging = work / "staging";
    fs::remove_all(staging);
    MultiSourceModelDownloader downloader(staging, "unused", maxConcurrent, options);
    auto runOurs = [&] {
        fs::remove_all(staging);
        const double cpuBefore = cpuSeconds(RUSAGE_SELF);
        const auto start = Clock::now();
        downloader.download(model, nullptr, {});
        const double s = seconds(Clock::now() - start);
        ourCpu.push_back(cpuSeconds(RUSAGE_SELF) - cpuBefore);
        fs::remove_all(staging);
        return s;
    };
    // The hub works out its listing's checksums once, before the clock runs.
    {
        HttpSession session({.direct = true});
        const auto listed = source->listFiles("bench/model", std::nullopt, session);
        for (const auto& f : listed)
            if (!f.sha256)
                throw std::runtime_error("the listing gives no SHA-256 for " + f.path);
    }
    // Alternating rounds; the medians count.
    const std::string loadBefore = loadAverage();
    const long rssBefore = peakRssKiB();
    std::vector<double> curlTimes;
    std::vector<double> ourTimes;
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        curlTimes.push_back(runCurl());
        ourTimes.push_back(runOurs());
        ratios.push_back(curlTimes.back() / ourTimes.back());
        std::printf("round %d: curl %.2f s, downloader %.2f s, ratio %.3f\n", round + 1, curlTimes.back(),
                    ourTimes.back(), ratios.back());
    }
    const long rssAfter = peakRssKiB();
    const double curlSeconds = median(curlTimes);
    const double ourSeconds = median(ourTimes);

    const double bytes = static_cast<double>(fileSize) * fileCount;
    std::printf("medians of %d rounds:\n", rounds);
    std::printf("curl:       %7.2f s  %8.1f MB/s\n", curlSeconds, bytes / curlSeconds / 1e6);
    std::printf("downloader: %7.2f s  %8.1f MB/s\n", ourSeconds, bytes / ourSeconds / 1e6);
    std::printf("throughput ratio (downloader / curl): %.3f, median of the rounds' ratios %.3f (target >= 0.9)\n",
                curlSeconds / ourSeconds, median(ratios));
    // On a busy machine the wall-clock ratio follows the load; the processor
    // time each side spends per byte does not.
    std::printf("processor time: curl %.2f s, downloader %.2f s (SHA-256 of every byte, source records, "
                "error-page check)\n",
                median(curlCpu), median(ourCpu));
    std::printf("load average (1, 5, 15 min): %s before, %s after\n", loadBefore.c_str(), loadAverage().c_str());
    std::printf("peak memory: %.1f MiB before, %.1f MiB after the download\n", rssBefore / 1024.0,
                rssAfter / 1024.0);

    // Resumption: the first transfer of one file is cut at 50%.
    const SpeechModelDescriptor single{.id = "one", .variant = "one", .estimatedBytes = fileSize,
                                       .sourceRepo = "bench/model", .sourceFiles = std::vector<std::string>{names[0]}};
    hub.reset();
    hub.setRules({{{"match", names[0]}, {"method", "GET"}, {"times", 1}, {"dropAfter", fileSize / 2}}});
    const auto resumeStart = Clock::now();
    downloader.download(single, nullptr, {});
    const double withCut = seconds(Clock::now() - resumeStart);
    fs::remove_all(staging);
    const auto transfers = hub.requestsTo(names[0]);
    std::vector<lodra::test::MockHubServer::Request> gets;
    for (const auto& t : transfers)
        if (t.method == "GET")
            gets.push_back(t);
    if (gets.size() == 2)
        std::printf("cut at 50%%: resumed with %s, %.3f s after the cut; whole file (%.0f MB) %.2f s\n",
                    gets[1].header("Range").c_str(), gets[1].start - gets[0].end, fileSize / 1e6, withCut);
    else
        std::printf("cut at 50%%: %zu file requests, expected 2\n", gets.size());
    fs::remove_all(work / "hub");
    return 0;
}
