// Lodra's file queue against whisper.cpp's own command-line tool, on the same
// model, file, thread count and prompt:
//
//   bench_files whisper [--cli PATH] [--dimensions base,small] [--minutes 10]
//                       [--runs 3] [--threads 4] [--models DIR] [--before]
//                       [--paced] [--routes file,paced,stream] [--cli-args "-bs 1"]
//
// The models are generated (tests/fixtures/whisper_model.py --dimensions NAME
// --fixed-text: the catalog model's size, a decoder that emits a realistic
// number of tokens) into --models (default /tmp/lodra-bench-models) once;
// the file is speech-like audio of --minutes. whisper-cli (built from the
// same whisper.cpp source with the same ggml options, given by path) runs at
// its defaults and, with --cli-args, once more per round with those
// arguments; Lodra runs the file through a fresh queue each round (the model
// loads within the job, as it does within whisper-cli). --before adds the
// streaming backend that file jobs used before (every segment decoded on
// its own, with partial texts); --paced the Whisper file engine fed at the
// streaming engines' pace (one second of audio per 50 ms) instead of as fast
// as it reads; --routes names the Lodra routes to run (file: the program's
// route; default file, plus those the two flags add). Rounds alternate the
// tools; the figures are
// medians. Pin the program to the cores it may use (taskset -c 0-3 ...):
// whisper-cli inherits the pinning.
#include "bench_modes.h"
#include "queue_run.h"

#pragma push_macro("emit")
#undef emit
#include "Nerova/engines/whisper_backend.h"
#include "Nerova/engines/whisper_stream_backend.h"
#include "common/generated_whisper_model.h"
#include "common/measure.h"
#include "common/speech_audio.h"
#pragma pop_macro("emit")

#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

extern char** environ;

namespace lodra::bench {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* prompt = mixedChinesePrompt;

struct Sample {
    double wall = 0;
    double cpu = 0;
    int windows = 0;
    int segments = 0;
    double load = 0; // one-minute load average at the end
};

double loadAverage()
{
    std::ifstream in("/proc/loadavg");
    double one = 0;
    in >> one;
    return one;
}

std::string pinnedCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return "?";
    std::string list;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set))
            list += (list.empty() ? "" : ",") + std::to_string(cpu);
    }
    return list + " (" + std::to_string(CPU_COUNT(&set)) + " of " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN))
           + " online)";
}

// Runs `argv` with its output in two files; wall and CPU time (user + system
// of the child and its threads).
std::optional<Sample> runChild(const std::vector<std::string>& argv, const fs::path& out, const fs::path& err)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const auto start = Clock::now();
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return std::nullopt;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    Sample sample;
    sample.wall = std::chrono::duration<double>(Clock::now() - start).count();
    auto sec = [](const timeval& v) { return static_cast<double>(v.tv_sec) + static_cast<double>(v.tv_usec) / 1e6; };
    sample.cpu = sec(usage.ru_utime) + sec(usage.ru_stime);
    return sample;
}

std::vector<std::string> splitArgs(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string word; in >> word;)
        out.push_back(word);
    return out;
}

std::optional<Sample> runCli(const std::string& cli, const std::vector<std::string>& extra, const fs::path& model,
                             const fs::path& wav, int threads, const fs::path& dir)
{
    std::vector<std::string> argv{cli, "-m", model.string(), "-f", wav.string(), "-t", std::to_string(threads), "-l",
                                  "zh", "--prompt", prompt};
    argv.insert(argv.end(), extra.begin(), extra.end());
    auto sample = runChild(argv, dir / "cli.out", dir / "cli.err");
    if (!sample)
        return std::nullopt;
    std::ifstream out(dir / "cli.out");
    for (std::string line; std::getline(out, line);)
        sample->segments += line.starts_with("[") ? 1 : 0;
    std::ifstream err(dir / "cli.err");
    const std::string log{std::istreambuf_iterator<char>(err), {}};
    std::smatch match;
    if (std::regex_search(log, match, std::regex(R"(encode time =\s*[0-9.]+ ms /\s*([0-9]+) runs)")))
        sample->windows = std::stoi(match[1]);
    sample->load = loadAverage();
    return sample;
}

enum class Route { file, filePaced, stream };

// An engine fed at the live-like pace whatever it would take.
class PacedEngine final : public nerova::TranscriptionEngine {
public:
    explicit PacedEngine(std::shared_ptr<nerova::TranscriptionEngine> engine)
        : engine_(std::move(engine))
    {
    }
    using TranscriptionEngine::transcribe;
    nerova::EventStream transcribe(nerova::AudioStream audio, const nerova::TranscriptionOptions& options) override
    {
        return engine_->transcribe(std::move(audio), options);
    }

private:
    std::shared_ptr<nerova::TranscriptionEngine> engine_;
};

Sample runLodra(Route route, const fs::path& folder, const fs::path& wav, int threads)
{
    auto windows = std::make_shared<std::atomic<int>>(0);
    QueueRunOptions options;
    options.request.modelID = QStringLiteral("base"); // a Whisper model of the catalog
    options.request.folder = folder;
    options.request.language = UILanguage::zh;
    // The file-engine choice for a Whisper folder, with a window counter.
    options.engines = [route, threads, windows](const RecognizerRequest& request)
        -> std::shared_ptr<nerova::TranscriptionEngine> {
        nerova::WhisperTuning tuning;
        tuning.threads = threads;
        if (route != Route::stream) {
            tuning.onFileWindow = [windows] { ++*windows; };
            auto engine = std::make_shared<nerova::WhisperBackend>(
                *request.folder, nerova::WhisperSegmentOutput{"zh", prompt}, tuning);
            if (route == Route::filePaced)
                return std::make_shared<PacedEngine>(std::move(engine));
            return engine;
        }
        tuning.onWindowDecoded = [windows](const nerova::WhisperTuning::WindowDecode&) { ++*windows; };
        return std::make_shared<nerova::WhisperStreamBackend>(*request.folder, "zh", std::string(prompt), tuning);
    };
    const QueueRun run = runQueue({wav}, options);
    Sample sample;
    sample.wall = run.seconds;
    sample.cpu = run.cpuSeconds;
    sample.windows = *windows;
    sample.segments = run.records.empty() ? 0 : static_cast<int>(run.records.front().segments.size());
    sample.load = loadAverage();
    if (run.done != 1)
        std::fprintf(stderr, "the Lodra job failed\n");
    return sample;
}

struct Series {
    std::string name;
    std::vector<Sample> samples;
    [[nodiscard]] double wall() const { return pick(&Sample::wall); }
    [[nodiscard]] double cpu() const { return pick(&Sample::cpu); }
    [[nodiscard]] double load() const { return pick(&Sample::load); }
    [[nodiscard]] double pick(double Sample::* field) const
    {
        std::vector<double> v;
        for (const auto& s : samples)
            v.push_back(s.*field);
        return median(v);
    }
};

} // namespace

int benchWhisperAgainstCli(const fs::path& dir, const std::vector<std::string>& args)
{
    std::map<std::string, std::string> opt{{"--dimensions", "base,small"}, {"--minutes", "10"}, {"--runs", "3"},
                                           {"--threads", "4"},            {"--models", "/tmp/lodra-bench-models"}};
    std::string routes = "file";
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--before")
            routes += ",stream";
        else if (args[i] == "--paced")
            routes += ",paced";
        else if (i + 1 < args.size())
            opt[args[i]] = args[i + 1], ++i;
    }
    if (opt.contains("--routes"))
        routes = opt["--routes"];
    auto routeOn = [&](const std::string& name) { return ("," + routes + ",").find("," + name + ",") != std::string::npos; };
    const bool file = routeOn("file");
    const bool paced = routeOn("paced");
    const bool before = routeOn("stream");
    const bool withCli = opt.contains("--cli");
    if (!withCli)
        std::printf("no --cli PATH-TO-whisper-cli given: Lodra alone\n");
    const int runs = std::max(1, std::stoi(opt["--runs"]));
    const int threads = std::stoi(opt["--threads"]);
    const double minutes = std::stod(opt["--minutes"]);
    const std::vector<std::string> extra = splitArgs(opt["--cli-args"]);

    const fs::path wav = dir / "speech.wav";
    writeWav(wav, speechLikeAudio(minutes * 60, 7, 0.0005F));
    std::printf("%.0f-minute speech-like file, %d threads, %d rounds, pinned to CPUs %s\n", minutes, threads, runs,
                pinnedCpus().c_str());
    if (withCli)
        std::printf("whisper-cli: %s\n", opt["--cli"].c_str());

    int status = 0;
    for (const std::string& dimensions : splitArgs(std::regex_replace(opt["--dimensions"], std::regex(","), " "))) {
        const auto generated = generatedWhisperModel(opt["--models"], dimensions);
        const std::optional<fs::path> folder = generated ? std::optional(generated->parent_path()) : std::nullopt;
        if (!folder) {
            std::fprintf(stderr, "cannot generate the %s model\n", dimensions.c_str());
            return 1;
        }
        const fs::path model = *folder / ("ggml-" + dimensions + ".bin");
        Series cli{"whisper-cli (defaults: beam search of 5)", {}};
        Series cliExtra{"whisper-cli " + opt["--cli-args"], {}};
        Series lodra{"Lodra file queue", {}};
        Series stream{"Lodra, streaming backend (before)", {}};
        Series lodraPaced{"Lodra file queue, paced 50 ms per second", {}};
        for (int round = 0; round < runs; ++round) {
            if (!withCli) {
                // Lodra alone.
            } else if (auto s = runCli(opt["--cli"], {}, model, wav, threads, dir)) {
                cli.samples.push_back(*s);
            } else {
                status = 1;
                std::fprintf(stderr, "whisper-cli failed (see %s)\n", (dir / "cli.err").c_str());
            }
            if (withCli && !extra.empty()) {
                if (auto s = runCli(opt["--cli"], extra, model, wav, threads, dir))
                    cliExtra.samples.push_back(*s);
            }
            if (file)
                lodra.samples.push_back(runLodra(Route::file, *folder, wav, threads));
            if (paced)
                lodraPaced.samples.push_back(runLodra(Route::filePaced, *folder, wav, threads));
            if (before)
                stream.samples.push_back(runLodra(Route::stream, *folder, wav, threads));
            std::fprintf(stderr, "%s: round %d of %d done\n", dimensions.c_str(), round + 1, runs);
        }
        std::printf("\nmodel: %s dimensions, fixed-text decoder (%s)\n", dimensions.c_str(), model.c_str());
        std::printf("  %-44s %9s %9s %8s %9s %6s\n", "", "wall s", "CPU s", "windows", "segments", "load");
        for (const Series* s : {&cli, &cliExtra, &lodra, &lodraPaced, &stream}) {
            if (s->samples.empty())
                continue;
            std::printf("  %-44s %9.1f %9.1f %8d %9d %6.1f\n", s->name.c_str(), s->wall(), s->cpu(),
                        s->samples.front().windows, s->samples.front().segments, s->load());
        }
        auto ratios = [&](const Series& ours, const Series& theirs) {
            if (!ours.samples.empty() && !theirs.samples.empty())
                std::printf("  %s / %s: wall %.2fx, CPU %.2fx\n", ours.name.c_str(), theirs.name.c_str(),
                            ours.wall() / theirs.wall(), ours.cpu() / theirs.cpu());
        };
        for (const Series* ours : {&lodra, &lodraPaced, &stream}) {
            ratios(*ours, cli);
            ratios(*ours, cliExtra);
        }
    }
    std::printf("\nmedians of %d; load = the one-minute load average after each run (median)\n", runs);
    return status;
}

} // namespace lodra::bench
