#include "Nerova/engines/whisper_cpu_backend.h"

#include "Nerova/core/log.h"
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

constexpr std::string_view modulePrefix = "libggml-cpu-";
constexpr std::string_view moduleSuffix = ".so";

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

bool plainVariantName(std::string_view name)
{
    return !name.empty() && std::ranges::all_of(name, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

std::vector<Candidate> installedModules(const fs::path& folder)
{
    std::vector<Candidate> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(modulePrefix) || !name.ends_with(moduleSuffix) || !entry.is_regular_file(ec))
            continue;
        std::string variant = name.substr(modulePrefix.size(), name.size() - modulePrefix.size() - moduleSuffix.size());
        if (plainVariantName(variant))
            found.push_back({std::move(variant), entry.path(), 0});
    }
    std::ranges::sort(found, {}, &Candidate::variant);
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
    std::error_code ec;
    fs::path library = fs::canonical(info.dli_fname, ec);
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
