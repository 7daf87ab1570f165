#pragma once
// Loads a backend's Whisper model once and hands the same model to every
// caller. The load runs on the provider's own thread, so callers that arrive
// while it runs wait for that one load; a failed load leaves the provider
// empty, and the next request loads again. A provider that goes while its
// load runs stops it (unless another provider waits for the same file: see
// WhisperModel::load).
//
// Thread-safety: every member may be called from any thread.
#include "Nerova/engines/whisper_model.h"

#include <condition_variable>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

namespace nerova {

class WhisperModelProvider {
public:
    // Produces the model or throws; runs on the provider's loading thread.
    // Its stop is requested when the provider goes: then it may give up and
    // return nullptr.
    using Loader = std::function<std::shared_ptr<const WhisperModel>(std::stop_token)>;

    explicit WhisperModelProvider(Loader loader);
    // For tests: a loader that cannot be stopped.
    explicit WhisperModelProvider(std::function<std::shared_ptr<const WhisperModel>()> loader);
    // Stops a load that is still running and waits for it to give up.
    ~WhisperModelProvider();
    WhisperModelProvider(const WhisperModelProvider&) = delete;
    WhisperModelProvider& operator=(const WhisperModelProvider&) = delete;

    // The loader of a variant folder: its one "ggml-*.bin" file.
    static Loader folderLoader(std::filesystem::path folder);
    // The loader of the file backend: the model folder when one is given;
    // a model name alone is a load error (nothing is fetched by name).
    static Loader sourceLoader(std::optional<std::string> modelName, std::optional<std::filesystem::path> modelFolder,
                               std::optional<std::filesystem::path> downloadBase);

    // The loaded model; starts the load when none is running or done and
    // waits for it. Returns nullptr when `stop` is requested first (the load
    // goes on and is kept). Throws the error of the load it waited for.
    std::shared_ptr<const WhisperModel> model(std::stop_token stop = {});

    // Starts the load in the background when none is running or done.
    void startLoading();

private:
    struct Load {
        std::mutex mutex;
        std::condition_variable_any done;
        bool finished = false;
        std::shared_ptr<const WhisperModel> model;
        std::exception_ptr error;
    };
    std::shared_ptr<Load> currentLoad();

    Loader loader_;
    std::stop_source stop_; // requested when the provider goes
    std::mutex mutex_;
    std::shared_ptr<Load> load_; // absent until the first request; cleared when a load fails
    std::thread thread_;
};

} // namespace nerova
