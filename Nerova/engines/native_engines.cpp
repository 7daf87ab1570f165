#include "Nerova/engines/native_engines.h"

#include "Nerova/core/error.h"
#include "Nerova/core/log.h"
#include "Nerova/core/module_file.h"
#include "Nerova/core/needed_libraries.h"
#include "Nerova/engines/ggml_cpu_backends.h"

#include "stamps/engines_stamp.h"

#include <dlfcn.h>

#include <exception>
#include <mutex>

namespace nerova {

namespace fs = std::filesystem;

namespace {

constexpr const char* moduleFileName = "libnerova-engines.so";

// The loader's own words for the last failure, or `fallback`.
std::string loaderText(const char* fallback)
{
    const char* text = ::dlerror();
    return text ? text : fallback;
}

// The error of a module that cannot be used: the fault as its arguments
// (moduleFaultArgs), for the application's words, and the detail for logs.
Error unavailable(const ModuleFileFault& fault)
{
    return Error(ErrorReason::enginesModuleUnavailable, fault.detail, moduleFaultArgs(fault));
}

// A download through the module's downloader, made on the first download.
class DeferredModelDownloader final : public ModelDownloading {
public:
    DeferredModelDownloader(fs::path stagingRoot, std::string whisperRepo, int maxConcurrent)
        : stagingRoot_(std::move(stagingRoot))
        , whisperRepo_(std::move(whisperRepo))
        , maxConcurrent_(maxConcurrent)
    {
    }

    fs::path download(const SpeechModelDescriptor& descriptor, const ProgressCallback& progress,
                      std::stop_token stop) override
    {
        return downloader().download(descriptor, progress, std::move(stop));
    }

private:
    ModelDownloading& downloader()
    {
        std::lock_guard lock(mutex_);
        if (!made_)
            made_ = nativeEngines().modelDownloader(stagingRoot_, whisperRepo_, maxConcurrent_);
        return *made_;
    }

    fs::path stagingRoot_;
    std::string whisperRepo_;
    int maxConcurrent_;
    std::mutex mutex_;
    std::shared_ptr<ModelDownloading> made_;
};

} // namespace

fs::path nativeEnginesModule()
{
    // This library's own file: the module was installed beside it.
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&nativeEnginesModule), &info) == 0 || !info.dli_fname)
        return moduleFileName;
    std::error_code ec;
    const fs::path library = fs::canonical(info.dli_fname, ec);
    return (ec ? fs::path(info.dli_fname) : library).parent_path() / moduleFileName;
}

const NativeEngines& openNativeEngines(const fs::path& file)
{
    // A module cut short would be mapped all the same, and the process would
    // die of SIGBUS once a missing page is touched; the calls into a module
    // of another interface would land in the wrong functions: neither is
    // opened, so none of its code (its constructors included) runs.
    if (const auto fault = moduleFileFault(file, LODRA_STAMP_ENGINES))
        throw unavailable(*fault);
    // Nor is it opened when a library it brings is not whole (whisper.cpp,
    // ggml, sherpa-onnx, ONNX Runtime beside it), nor one of ggml's CPU
    // backends, one of which the module opens when Whisper first runs: the
    // loader would map a library cut short just the same.
    const NeededLibraries needed = neededLibraries(file);
    if (needed.fault)
        throw unavailable(*needed.fault);
    for (const NeededLibrary& library : needed.found) {
        if (!isGgmlLibrary(library.name))
            continue;
        for (const GgmlCpuBackendFile& backend : ggmlCpuBackends(library.file.parent_path())) {
            if (const auto fault = libraryFileFault(backend.file, backend.file.filename().string()))
                throw unavailable(*fault);
        }
    }
    // Never closed: the engines' threads and objects live as long as the
    // process. RTLD_NOW: a missing symbol fails here, not in a later call.
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        throw unavailable({ModuleFault::cannotLoad, file.filename().string(), 0, 0,
                           file.string() + " cannot be opened: " + loaderText("no reason given")});
    }
    auto* entry = reinterpret_cast<decltype(&nerovaEnginesModule)>(::dlsym(handle, enginesModuleEntry));
    const NativeEngines* engines = entry ? entry() : nullptr;
    if (!engines) {
        ::dlclose(handle);
        throw unavailable({ModuleFault::noEntry, file.filename().string(), 0, 0,
                           file.string() + " is not Nerova's engines module"});
    }
    return *engines;
}

const NativeEngines& nativeEngines()
{
    // A failure is remembered too: the files do not come back by themselves.
    static std::once_flag once;
    static const NativeEngines* engines = nullptr;
    static std::exception_ptr failure;
    std::call_once(once, [] {
        const fs::path module = nativeEnginesModule();
        try {
            engines = &openNativeEngines(module);
            log(LogLevel::info, "[engines] loaded " + module.string());
        } catch (const Error& e) {
            log(LogLevel::error, "[engines] " + module.string() + ": " + e.what());
            failure = std::current_exception();
        }
    });
    if (failure)
        std::rethrow_exception(failure);
    return *engines;
}

std::shared_ptr<ModelDownloading> deferredModelDownloader(fs::path stagingRoot, std::string whisperRepo,
                                                          int maxConcurrent)
{
    return std::make_shared<DeferredModelDownloader>(std::move(stagingRoot), std::move(whisperRepo), maxConcurrent);
}

} // namespace nerova
