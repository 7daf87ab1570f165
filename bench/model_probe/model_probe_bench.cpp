// The trial run's cost: for each generated model, the time to create it in
// this process (what the application pays on its first load anyway) against
// the time of a whole trial run, `lodra --probe-model ...` from spawn to exit
// (program start, load, one second of audio decoded, exit). The difference
// is what the trial adds between install and ready; the target is under 1 s.
// Medians over several runs.
#include "Nerova/engines/model_probe.h"
#include "Nerova/engines/sherpa_recognizer.h"
#include "Nerova/engines/speaker_diarizer.h"
#include "Nerova/engines/text_punctuator.h"
#include "Nerova/engines/whisper_model.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

using namespace nerova;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

double medianMs(int runs, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

int spawnProbe(const std::vector<std::string>& args)
{
    std::vector<std::string> all{LODRA_BINARY, "--probe-model"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        return -1;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const fs::path onnx = fs::path(LODRA_BENCH_FIXTURES) / "onnx";
    const fs::path whisper = fs::path(LODRA_BENCH_FIXTURES) / "whisper" / "tiny-en";
    const std::string embedding = (onnx / "diar-embedding" / "3dspeaker_speech_eres2net_base_sv_zh-cn_3dspeaker_16k.onnx").string();

    struct Model {
        const char* name;
        std::vector<std::string> probeArgs;
        std::function<void()> load;
    };
    auto sherpa = [](fs::path folder, SherpaOnnxKind kind) {
        return [folder, kind] {
            RecognizerProvider provider(folder, kind, std::nullopt, std::nullopt);
            provider.recognizer();
        };
    };
    const std::vector<Model> models = {
        {"SenseVoice", {"recognizer", (onnx / "sense-voice").string()}, sherpa(onnx / "sense-voice", SherpaOnnxKind::senseVoice)},
        {"Paraformer", {"recognizer", (onnx / "paraformer").string()}, sherpa(onnx / "paraformer", SherpaOnnxKind::paraformer)},
        {"Qwen3-ASR", {"recognizer", (onnx / "qwen3-asr").string()}, sherpa(onnx / "qwen3-asr", SherpaOnnxKind::qwen3ASR)},
        {"Whisper (ggml)", {"recognizer", whisper.string()},
         [&] { WhisperModel::load(findWhisperModelFile(whisper)); }},
        {"Punctuation", {"punctuation", (onnx / "punct" / "model.onnx").string()},
         [&] { TextPunctuator punctuator(onnx / "punct" / "model.onnx", 1); }},
        {"Diarization pair", {"diarization", (onnx / "diar-segmentation" / "model.onnx").string(), embedding},
         [&] { SpeakerDiarizer diarizer(onnx / "diar-segmentation" / "model.onnx", embedding, 1, std::nullopt, 0.5F); }},
    };

    std::printf("%-18s %12s %14s %12s\n", "model", "load (ms)", "trial run (ms)", "added (ms)");
    for (const auto& model : models) {
        const double load = medianMs(runs, model.load);
        int status = 0;
        const double trial = medianMs(runs, [&] { status = spawnProbe(model.probeArgs); });
        std::printf("%-18s %12.1f %14.1f %12.1f%s\n", model.name, load, trial, trial - load,
                    status == 0 ? "" : "  (trial failed)");
    }
    return 0;
}
