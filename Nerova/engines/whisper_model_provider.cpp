#include "Nerova/engines/whisper_model_provider.h"

#include "Nerova/engines/transcription_types.h"

namespace nerova {

WhisperModelProvider::WhisperModelProvider(Loader loader)
    : loader_(std::move(loader))
{
}

WhisperModelProvider::WhisperModelProvider(std::function<std::shared_ptr<const WhisperModel>()> loader)
    : loader_([loader = std::move(loader)](std::stop_token) { return loader(); })
{
}

WhisperModelProvider::~WhisperModelProvider()
{
    stop_.request_stop();
    std::thread loading;
    {
        std::lock_guard lock(mutex_);
        loading = std::move(thread_);
    }
    // Not under the lock: a failing load takes it to clear itself.
    if (loading.joinable())
        loading.join();
}

WhisperModelProvider::Loader WhisperModelProvider::folderLoader(std::filesystem::path folder)
{
    return [folder = std::move(folder)](std::stop_token stop) {
        return WhisperModel::load(findWhisperModelFile(folder), std::move(stop));
    };
}

WhisperModelProvider::Loader WhisperModelProvider::sourceLoader(std::optional<std::string> modelName,
                                                                std::optional<std::filesystem::path> modelFolder,
                                                                std::optional<std::filesystem::path> downloadBase)
{
    if (modelFolder)
        return folderLoader(std::move(*modelFolder));
    (void)downloadBase; // models are only ever downloaded by the model library
    return [name = std::move(modelName)](std::stop_token) -> std::shared_ptr<const WhisperModel> {
        if (name && !name->empty())
            throw TranscriptionError::backend(ErrorReason::whisperModelNotDownloaded, "no local folder for " + *name, {*name});
        throw TranscriptionError::backend(ErrorReason::whisperNoModelFolder);
    };
}

std::shared_ptr<WhisperModelProvider::Load> WhisperModelProvider::currentLoad()
{
    std::lock_guard lock(mutex_);
    if (load_)
        return load_;
    if (thread_.joinable())
        thread_.join(); // the previous, failed load has handed over its result already
    auto load = std::make_shared<Load>();
    load_ = load;
    thread_ = std::thread([this, load, stop = stop_.get_token()] {
        std::shared_ptr<const WhisperModel> model;
        std::exception_ptr error;
        try {
            model = loader_(stop);
            // Given up as the provider goes: nobody waits for it.
            if (!model && !stop.stop_requested())
                throw TranscriptionError::backend(ErrorReason::whisperModelLoadFailed, "the loader returned no model");
        } catch (...) {
            error = std::current_exception();
        }
        if (error) {
            std::lock_guard providerLock(mutex_);
            if (load_ == load)
                load_.reset();
        }
        {
            std::lock_guard loadLock(load->mutex);
            load->finished = true;
            load->model = std::move(model);
            load->error = error;
        }
        load->done.notify_all();
    });
    return load;
}

void WhisperModelProvider::startLoading() { currentLoad(); }

std::shared_ptr<const WhisperModel> WhisperModelProvider::model(std::stop_token stop)
{
    const auto load = currentLoad();
    std::unique_lock lock(load->mutex);
    if (!load->done.wait(lock, stop, [&] { return load->finished; }))
        return nullptr;
    if (load->error)
        std::rethrow_exception(load->error);
    return load->model;
}

} // namespace nerova
