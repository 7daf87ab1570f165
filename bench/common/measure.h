#pragma once
// Memory, CPU time and summaries for the benchmark programs (Linux).
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

namespace lodra::bench {

// A "<Field>:  <n> kB" line of /proc/self/status, in KiB ("VmRSS:",
// "VmHWM:"); -1 when there is none.
inline long procStatusKiB(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field, 0) == 0)
            return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
    }
    return -1;
}

inline long rssKiB() { return procStatusKiB("VmRSS:"); }
// The peak resident size since the start or the last resetPeakRss.
inline long peakRssKiB() { return procStatusKiB("VmHWM:"); }
// Resets the peak resident size the kernel tracks for this process.
inline void resetPeakRss() { std::ofstream("/proc/self/clear_refs") << "5"; }

inline double cpuMs(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}
// CPU time of the calling thread: on a shared machine it varies far less
// than wall time.
inline double threadCpuMs() { return cpuMs(CLOCK_THREAD_CPUTIME_ID); }
// CPU time of every thread of this process.
inline double processCpuSeconds() { return cpuMs(CLOCK_PROCESS_CPUTIME_ID) / 1e3; }
// CPU time of the waited-for children.
inline double childrenCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    auto sec = [](const timeval& v) { return static_cast<double>(v.tv_sec) + static_cast<double>(v.tv_usec) / 1e6; };
    return sec(usage.ru_utime) + sec(usage.ru_stime);
}

template <class Duration>
double toMs(Duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// The value below which `fraction` of the values lie (nearest rank); 0 for none.
inline double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(rank, values.size() - 1)];
}
inline double median(std::vector<double> values) { return percentile(std::move(values), 0.5); }
inline double maxOf(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

} // namespace lodra::bench
