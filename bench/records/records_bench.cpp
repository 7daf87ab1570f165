// Loads a folder of realistic transcript records and searches them.
//   records_bench [records=10000] [segments=200]
// Writes the records into a temporary folder first (not timed), then times
// a plain parse of every file by the JSON library (the base), the record
// store's loadAll, and the history and dictation searches.
#include "Lodra/records/record_json.h"
#include "Lodra/records/record_queries.h"
#include "Lodra/records/record_store.h"
#include "Lodra/records/elapsed_time.h"
#include "common/measure.h"
#include "records/bench_records.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace lodra;
using namespace lodra::bench;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// The median of `runs` runs, wall time; `cpuMs` gets the median CPU time of
// the calling thread (on a busy machine the wall time includes waiting).
template <typename F>
double medianMs(int runs, F&& f, double* cpuMs = nullptr)
{
    std::vector<double> times, cpu;
    for (int i = 0; i < runs; ++i) {
        const double c0 = threadCpuMs();
        const auto t0 = Clock::now();
        f();
        times.push_back(msSince(t0));
        cpu.push_back(threadCpuMs() - c0);
    }
    if (cpuMs)
        *cpuMs = median(cpu);
    return median(times);
}

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 10'000;
    const int segments = argc > 2 ? std::atoi(argv[2]) : 200;
    std::string pattern = (fs::temp_directory_path() / "lodra-records-bench-XXXXXX").string();
    const fs::path folder = mkdtemp(pattern.data());

    std::mt19937 rng(42);
    std::uintmax_t bytes = 0;
    for (int i = 0; i < count; ++i) {
        const std::string text = encodeRecord(makeRecord(rng, i, segments));
        bytes += text.size();
        std::ofstream(folder / ("R" + std::to_string(i) + ".json"), std::ios::binary) << text;
    }
    std::printf("%d records x %d segments, %.1f MiB of JSON in %s\n", count, segments,
        static_cast<double>(bytes) / (1 << 20), folder.c_str());

    // Warm the page cache so both passes read from memory.
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(folder))
        files.push_back(e.path());
    auto plainParse = [&] {
        std::string buf;
        size_t members = 0;
        for (const auto& f : files) {
            std::ifstream in(f, std::ios::binary);
            std::stringstream s;
            s << in.rdbuf();
            members += nlohmann::json::parse(s.str()).size();
        }
        return members;
    };
    plainParse();
    const double parseMs = medianMs(3, plainParse);

    const RecordStore store(folder);
    QList<TranscriptRecord> records;
    const long rssBefore = rssKiB();
    const unsigned cores = std::thread::hardware_concurrency();
    // Time the load alone; freeing the previous run's records happens outside.
    auto timeLoad = [&](unsigned threads) {
        std::vector<double> times;
        for (int run = 0; run < 3; ++run) {
            records = {};
            const auto t0 = Clock::now();
            records = threads ? store.loadAll(threads) : store.loadAll();
            times.push_back(msSince(t0));
        }
        std::sort(times.begin(), times.end());
        return times[1];
    };
    const double loadOneMs = timeLoad(1);
    const long rssAfter = rssKiB(); // the records of one load, plus what the allocator keeps
    const double loadMs = timeLoad(0);
    std::printf("plain JSON parse, one thread: %.0f ms\n"
                "loadAll, one thread:          %.0f ms = %.2fx the parse\n"
                "loadAll, %u cores:             %.0f ms = %.2fx the parse\n"
                "records: %lld   RSS +%ld MiB\n",
        parseMs, loadOneMs, loadOneMs / parseMs, cores, loadMs, loadMs / parseMs,
        static_cast<long long>(records.size()), (rssAfter - rssBefore) / 1024);

    struct Query {
        const char* label;
        QString text;
        std::optional<RecordOrigin> filter;
    };
    const Query queries[] = {
        {"rare word (ZANZIBAR)", QStringLiteral("ZANZIBAR"), std::nullopt},
        {"absent word", QStringLiteral("xylophone"), std::nullopt},
        {"absent Chinese", QStringLiteral("天气预报"), std::nullopt},
        {"common word (budget)", QStringLiteral("Budget"), std::nullopt},
        {"one-letter (q)", QStringLiteral("q"), std::nullopt},
        {"empty, filter file", QString(), RecordOrigin::file},
    };
    for (const auto& q : queries) {
        qsizetype hits = 0;
        double cpu = 0;
        const double ms = medianMs(9, [&] { hits = filteredRecords(records, q.text, q.filter).size(); }, &cpu);
        std::printf("history search %-24s %7.1f ms (cpu %5.1f ms)  %lld hits\n", q.label, ms, cpu,
            static_cast<long long>(hits));
    }
    const CalendarContext calendar;
    qsizetype hits = 0;
    double dictCpu = 0;
    const double dictMs = medianMs(9, [&] {
        hits = filteredDictationRecords(records, QStringLiteral("absent"),
            dictationDateRange(records.back().date, records.front().date, calendar))
                   .size();
    }, &dictCpu);
    std::printf("dictation search, range + absent word %7.1f ms (cpu %5.1f ms)  %lld hits\n", dictMs, dictCpu,
        static_cast<long long>(hits));

    fs::remove_all(folder);
    return 0;
}
