// A file job with each generated sherpa-onnx model against the least work
// that gives its segments: decoding the same audio ranges with the
// recognizer directly.
//
//   bench_files sherpa [--minutes 10] [--runs 3] [--before]
//
// The ranges are the segments the backend cuts (the same cuts a job makes);
// "direct" is reading the file and decoding each range once, on one thread,
// with a recognizer of its own. --before adds the backend as file jobs used
// it before (partial texts decoded while a segment is open). Medians of
// --runs; the CPU time is the whole process's.
#include "bench_modes.h"
#include "queue_run.h"

#pragma push_macro("emit")
#undef emit
#include "Nerova/engines/audio_file_source.h"
#include "Nerova/engines/sherpa_recognizer.h"
#include "Nerova/engines/sherpa_stream_backend.h"
#include "common/measure.h"
#include "common/speech_audio.h"
#pragma pop_macro("emit")

#include <chrono>
#include <cstdio>
#include <map>

namespace lodra::bench {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Cost {
    double wall = 0;
    double cpu = 0;
};

struct Range {
    std::size_t from = 0;
    std::size_t to = 0;
};

// The segments the backend cuts from `samples`.
std::vector<Range> cutRanges(const fs::path& folder, const std::vector<float>& samples)
{
    nerova::SherpaOnnxStreamBackend backend(folder, std::nullopt, std::nullopt, std::nullopt,
                                            nerova::PartialDecodes::off);
    std::vector<nerova::AudioChunk> chunks;
    for (std::size_t at = 0; at < samples.size(); at += 16000)
        chunks.push_back({{samples.begin() + static_cast<std::ptrdiff_t>(at),
                           samples.begin() + static_cast<std::ptrdiff_t>(std::min(samples.size(), at + 16000))},
                          16000});
    const auto outcome = backend.transcribe(std::move(chunks), nerova::TranscriptionOptions{});
    std::vector<Range> ranges;
    for (const auto& segment : outcome.result.segments) {
        const auto from = static_cast<std::size_t>(segment.start * 16000);
        const auto to = std::min(samples.size(), static_cast<std::size_t>(segment.end * 16000));
        if (from < to)
            ranges.push_back({from, to});
    }
    return ranges;
}

Cost decodeDirectly(const fs::path& folder, const fs::path& file, const std::vector<Range>& ranges)
{
    const double cpuBefore = processCpuSeconds();
    const auto start = Clock::now();
    std::vector<float> samples;
    nerova::AudioStream audio = nerova::AudioFileSource::load(file, 16000);
    while (auto chunk = audio.next())
        samples.insert(samples.end(), chunk->samples.begin(), chunk->samples.end());
    nerova::RecognizerProvider provider(folder, *nerova::SherpaOnnxStreamBackend::detectKind(folder), std::nullopt,
                                        std::nullopt);
    const auto recognizer = provider.recognizer();
    for (const Range& range : ranges)
        recognizer->decode(std::span(samples).subspan(range.from, std::min(range.to, samples.size()) - range.from));
    return {std::chrono::duration<double>(Clock::now() - start).count(), processCpuSeconds() - cpuBefore};
}

QueueRun runJob(const fs::path& folder, const fs::path& file, nerova::PartialDecodes partials)
{
    QueueRunOptions options;
    options.request.modelID = QStringLiteral("sensevoice-small"); // a sherpa-onnx model of the catalog
    options.request.folder = folder;
    options.request.language = UILanguage::zh;
    if (partials == nerova::PartialDecodes::off) {
        options.engines = makeFileRecognizer;
    } else {
        options.engines = [](const RecognizerRequest& request) {
            return std::make_shared<nerova::SherpaOnnxStreamBackend>(*request.folder);
        };
    }
    return runQueue({file}, options);
}

} // namespace

int benchSherpaDirect(const fs::path& dir, const std::vector<std::string>& args)
{
    std::map<std::string, std::string> opt{{"--minutes", "10"}, {"--runs", "3"}};
    bool before = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--before")
            before = true;
        else if (i + 1 < args.size())
            opt[args[i]] = args[i + 1], ++i;
    }
    const int runs = std::max(1, std::stoi(opt["--runs"]));
    const double minutes = std::stod(opt["--minutes"]);
    const std::vector<float> samples = speechLikeAudio(minutes * 60, 11, 0.0005F);
    const fs::path file = dir / "speech.wav";
    writeWav(file, samples);
    std::printf("%.0f-minute speech-like file, %d rounds\n", minutes, runs);
    std::printf("  %-22s %9s %9s %9s %9s %9s %9s %9s\n", "model", "segments", "job wall", "job CPU", "direct", "direct",
                "CPU", "before");
    std::printf("  %-22s %9s %9s %9s %9s %9s %9s %9s\n", "", "", "s", "s", "wall s", "CPU s", "ratio", "CPU s");
    int status = 0;
    for (const char* name : {"sense-voice", "paraformer", "qwen3-asr"}) {
        const fs::path folder = fs::path(LODRA_BENCH_FIXTURES) / "onnx" / name;
        if (!nerova::SherpaOnnxStreamBackend::detectKind(folder))
            continue;
        const std::vector<Range> ranges = cutRanges(folder, samples);
        std::vector<double> jobWall, jobCpu, directWall, directCpu, beforeCpu;
        int segments = 0;
        for (int round = 0; round < runs; ++round) {
            const QueueRun job = runJob(folder, file, nerova::PartialDecodes::off);
            if (job.done != 1)
                status = 1;
            segments = job.records.empty() ? 0 : static_cast<int>(job.records.front().segments.size());
            jobWall.push_back(job.seconds);
            jobCpu.push_back(job.cpuSeconds);
            const Cost direct = decodeDirectly(folder, file, ranges);
            directWall.push_back(direct.wall);
            directCpu.push_back(direct.cpu);
            if (before)
                beforeCpu.push_back(runJob(folder, file, nerova::PartialDecodes::on).cpuSeconds);
        }
        std::printf("  %-22s %4d/%-4zu %9.2f %9.3f %9.2f %9.3f %8.2fx %9.3f\n", name, segments, ranges.size(),
                    median(jobWall), median(jobCpu), median(directWall), median(directCpu),
                    median(jobCpu) / median(directCpu), before ? median(beforeCpu) : 0.0);
    }
    std::printf("segments: the job's / the ranges decoded directly; the job's wall time includes the feeder's "
                "pacing (50 ms per second of audio)\n");
    return status;
}

} // namespace lodra::bench
