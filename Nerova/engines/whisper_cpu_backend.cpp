#include "Nerova/engines/whisper_cpu_backend.h"

#include "Nerova/core/log.h"
#include "Nerova/core/module_file.h"
#include "Nerova/engines/ggml_cpu_backends.h"
#include "Nerova/engines/transcription_types.h"

#include <ggml-backend.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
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

    if (!ggml_backend_load(best->file.c_str()))
        throw TranscriptionError::backend(ErrorReason::whisperNoCpuBackend,
                                         "ggml could not register its CPU backend " + best->file.string());
    const char* policy = std::getenv("OMP_WAIT_POLICY");
    const char* spins = std::getenv("GOMP_SPINCOUNT");
    log(LogLevel::info, "[whisper] CPU backend: " + best->variant + " (" + best->file.string() + "), OpenMP waits: "
                            + (policy ? policy : "default") + (spins ? std::string(", spin count ") + spins : ""));
    return {best->variant, best->file};
}

} // namespace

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
