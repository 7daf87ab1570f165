#include "Nerova/engines/whisper_cpu_backend.h"

#include "Nerova/core/log.h"
#include "Nerova/core/module_file.h"
#include "Nerova/engines/ggml_cpu_backends.h"
#include "Nerova/engines/transcription_types.h"

#include <ggml-backend.h>
// The CPU device's interface (see checkBetweenSteps).
#include <ggml-backend-impl.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace nerova {
namespace {

namespace fs = std::filesystem;

struct Candidate {
    std::string variant;
    fs::path file;
    int score = 0;
};

// Every module exports ggml_backend_score(): 0 when the processor lacks a
// feature the module was built for, else higher for a better fit. The score
// function is compiled without the module's feature flags, so calling it is
// safe on any processor.
int moduleScore(const fs::path& file)
{
    // A module cut short would be mapped all the same, and the process end
    // with SIGBUS when its score is asked for: one that is not whole is
    // passed over. (The engines' loader refuses the module when one is found
    // so before it opens it; this is for one damaged since.)
    if (const auto fault = moduleFileFault(file)) {
        log(LogLevel::warning, "[whisper] passing over " + fault->detail);
        return 0;
    }
    using Closer = decltype([](void* h) { dlclose(h); });
    std::unique_ptr<void, Closer> handle(dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!handle) {
        const char* why = dlerror();
        log(LogLevel::warning, "[whisper] cannot open " + file.string() + ": " + (why ? why : "unknown error"));
        return 0;
    }
    using ScoreFn = int (*)();
    auto score = reinterpret_cast<ScoreFn>(dlsym(handle.get(), "ggml_backend_score"));
    return score ? score() : 0;
}

std::vector<Candidate> installedModules(const fs::path& folder)
{
    std::vector<Candidate> found;
    for (GgmlCpuBackendFile& module : ggmlCpuBackends(folder))
        found.push_back({std::move(module.variant), std::move(module.file), 0});
    return found;
}

// The check of the computation running on this thread, if any.
thread_local WhisperStepCheck::Check currentCheck = nullptr;
thread_local void* currentData = nullptr;

// ggml's CPU backend calls its abort callback on the thread that started the
// graph (its worker 0), after every node.
bool askCurrentCheck(void*)
{
    return currentCheck && currentCheck(currentData);
}

ggml_backend_t (*plainBackendInit)(ggml_backend_dev_t, const char*) = nullptr;
ggml_backend_set_abort_callback_t setAbortCallback = nullptr;
std::atomic<bool> stepsChecked{false};

ggml_backend_t backendWithStepChecks(ggml_backend_dev_t device, const char* params)
{
    ggml_backend_t backend = plainBackendInit(device, params);
    if (backend)
        setAbortCallback(backend, askCurrentCheck, nullptr);
    return backend;
}

// Has every backend the CPU device makes from now on ask the running
// computation's check. The device is the module's own (ggml's registry
// hands out that one), and nothing has made a backend of it yet.
void checkBetweenSteps(ggml_backend_reg_t reg)
{
    if (!reg || reg->api_version != GGML_BACKEND_API_VERSION || ggml_backend_reg_dev_count(reg) < 1)
        return;
    auto set = reinterpret_cast<ggml_backend_set_abort_callback_t>(
        ggml_backend_reg_get_proc_address(reg, "ggml_backend_set_abort_callback"));
    ggml_backend_dev_t device = ggml_backend_reg_dev_get(reg, 0);
    if (!set || !device || ggml_backend_dev_type(device) != GGML_BACKEND_DEVICE_TYPE_CPU || !device->iface.init_backend)
        return;
    setAbortCallback = set;
    plainBackendInit = device->iface.init_backend;
    device->iface.init_backend = backendWithStepChecks;
    stepsChecked = true;
}

WhisperCpuBackend chooseAndLoad()
{
    const fs::path folder = whisperBackendFolder();
    std::vector<Candidate> candidates = installedModules(folder);
    if (const char* forced = std::getenv("LODRA_GGML_CPU_VARIANT"); forced && *forced) {
        std::erase_if(candidates, [&](const Candidate& c) { return c.variant != forced; });
        log(LogLevel::info, std::string("[whisper] CPU backend forced to ") + forced);
    }
    if (candidates.empty())
        throw TranscriptionError::backend(ErrorReason::whisperNoCpuBackend, "no ggml CPU backend module in " + folder.string());

    std::optional<Candidate> best;
    for (auto& candidate : candidates) {
        candidate.score = moduleScore(candidate.file);
        if (candidate.score > 0 && (!best || candidate.score > best->score))
            best = candidate;
    }
    if (!best)
        throw TranscriptionError::backend(ErrorReason::whisperNoCpuBackend,
                                         "this processor runs none of the ggml CPU backends in " + folder.string());

    ggml_backend_reg_t reg = ggml_backend_load(best->file.c_str());
    if (!reg)
        throw TranscriptionError::backend(ErrorReason::whisperNoCpuBackend,
                                         "ggml could not register its CPU backend " + best->file.string());
    checkBetweenSteps(reg);
    if (!stepsChecked)
        log(LogLevel::warning, "[whisper] the CPU backend takes no stop between steps: a stop waits for the step's graph");
    const char* policy = std::getenv("OMP_WAIT_POLICY");
    const char* spins = std::getenv("GOMP_SPINCOUNT");
    log(LogLevel::info, "[whisper] CPU backend: " + best->variant + " (" + best->file.string() + "), OpenMP waits: "
                            + (policy ? policy : "default") + (spins ? std::string(", spin count ") + spins : ""));
    return {best->variant, best->file};
}

} // namespace

bool whisperStopsBetweenSteps() { return stepsChecked; }

WhisperStepCheck::WhisperStepCheck(Check check, void* data)
    : previousCheck_(std::exchange(currentCheck, check))
    , previousData_(std::exchange(currentData, data))
{
}

WhisperStepCheck::~WhisperStepCheck()
{
    currentCheck = previousCheck_;
    currentData = previousData_;
}

fs::path whisperBackendFolder()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ggml_backend_load), &info) == 0 || !info.dli_fname)
        return {};
    // The folder the loader found the library in (as "$ORIGIN" is), not the
    // one a link there leads to: the folder whose files were checked before
    // the engines loaded.
    std::error_code ec;
    const fs::path library = fs::absolute(info.dli_fname, ec);
    return ec ? fs::path(info.dli_fname).parent_path() : library.parent_path();
}

const WhisperCpuBackend& loadWhisperCpuBackend()
{
    // A failure is remembered too: the processor does not change.
    static std::once_flag once;
    static std::optional<WhisperCpuBackend> loaded;
    static std::exception_ptr failure;
    std::call_once(once, [] {
        try {
            loaded = chooseAndLoad();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    if (failure)
        std::rethrow_exception(failure);
    return *loaded;
}

} // namespace nerova
