#pragma once
// The model library: for every model of its catalog, whether its files are
// present and where; runs the downloads, installations, cancellations and
// removals that change that, and announces every change through one callback.
//
// Threads: a ModelLibrary lives on one thread (the application's main
// thread), the one its executor posts to. Every member is called on that
// thread, and the event callback is called there. Each download runs the
// downloader, then the installation of what it brought (moving or copying
// the files into the store), on a worker thread of the library's own;
// progress, the start of the installation and the outcome hop back through
// the executor. Destroying the library stops and
// joins its downloads; work it had posted and that runs later does nothing.
#include "Nerova/core/executor.h"
#include "Nerova/models/model_types.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace nerova {

// An installation that could not complete (bad folder name, staged folder
// missing). File-system failures arrive as std::filesystem::filesystem_error.
// (modelInstallFailed, or downloaderMissing without a downloader.)
class ModelInstallError : public Error {
public:
    explicit ModelInstallError(std::string detail, ErrorReason reason = ErrorReason::modelInstallFailed)
        : Error(reason, std::move(detail))
    {
    }
};

class ModelLibrary {
public:
    using EventCallback = std::function<void(const ModelLibraryEvent&)>;

    // `storeRoot` holds one folder per downloaded model, named by its variant;
    // it is created when missing (a failure is ignored). `bundledLocations`
    // are the folders of the models shipped with the application. `mainThread`
    // posts work to the thread the library lives on; it must not run the work
    // inline. Probes every model before returning; emits no event.
    // `storeParent`, when given, is the folder the store lies in (the
    // application's data folder). The store is used only while the private
    // folders' rule accepts it (nerova::refusedFolder over `storeParent`
    // down to `storeRoot`, or over `storeRoot` alone): otherwise nothing is
    // made, read or listed there, and a download fails before its
    // downloader is asked.
    ModelLibrary(std::vector<SpeechModelDescriptor> catalog, std::filesystem::path storeRoot,
                 std::unordered_map<SpeechModelID, std::filesystem::path> bundledLocations,
                 std::shared_ptr<ModelDownloading> downloader, Executor mainThread,
                 std::filesystem::path storeParent = {});
    ~ModelLibrary();
    ModelLibrary(const ModelLibrary&) = delete;
    ModelLibrary& operator=(const ModelLibrary&) = delete;

    // $XDG_DATA_HOME/<appName>/Models, with ~/.local/share standing in for an
    // unset or relative XDG_DATA_HOME.
    static std::filesystem::path defaultStoreRoot(std::string_view appName);
    // The staging folder beside the store: <appName>/Staging.
    static std::filesystem::path defaultStagingRoot(std::string_view appName);
    // Where a system-provided model is reported installed: the folder of the
    // system's own recognizer model.
    static const std::filesystem::path& systemModelLocation();

    // Called on the library's thread for every event, after the state it
    // reports has been recorded.
    void setOnEvent(EventCallback callback) { onEvent_ = std::move(callback); }

    // Re-probes every model that is not downloading; emits no event.
    void refresh();
    // Looks at the file system only: system → bundled → downloaded → not installed.
    [[nodiscard]] ModelInstallState probeState(const SpeechModelDescriptor& descriptor) const;

    // The recorded state; notInstalled when none is recorded.
    [[nodiscard]] ModelInstallState state(const SpeechModelID& id) const;
    [[nodiscard]] const std::unordered_map<SpeechModelID, ModelInstallState>& states() const { return states_; }
    // The folder of an installed model, else nullopt.
    [[nodiscard]] std::optional<std::filesystem::path> location(const SpeechModelID& id) const;
    // The first catalog descriptor with that id; nullptr when none.
    [[nodiscard]] const SpeechModelDescriptor* descriptor(const SpeechModelID& id) const;
    // Catalog descriptors, in catalog order, whose state is installed.
    [[nodiscard]] std::vector<SpeechModelDescriptor> installedModels() const;
    [[nodiscard]] const std::vector<SpeechModelDescriptor>& catalog() const { return catalog_; }
    [[nodiscard]] const std::filesystem::path& storeRoot() const { return storeRoot_; }
    // True while a download task for the id has not yet finished.
    [[nodiscard]] bool hasDownloadTask(const SpeechModelID& id) const { return tasks_.contains(id); }

    // Starts a download when the model is in the catalog and its state is
    // notInstalled or failed; otherwise does nothing. Returns at once.
    void download(const SpeechModelID& id);
    // Asks a running download to stop; its end arrives as downloadCancelled.
    // Does nothing unless the model is downloading. An installation in
    // progress is not interrupted.
    void cancelDownload(const SpeechModelID& id);
    // Removes a downloaded model. Throws ModelLibraryError (notInCatalog,
    // cannotUninstallBundledModel, notInstalled) and changes nothing then.
    // A folder that cannot be removed still ends as notInstalled.
    void uninstall(const SpeechModelID& id);
    // Deletes store copies of bundled models that the bundle now serves.
    // States and events are untouched.
    void removeRedundantDownloads();

private:
    struct Task {
        std::uint64_t generation = 0;
        std::jthread thread;
    };
    struct Outcome {
        std::optional<std::filesystem::path> staged;
        // The model's state once the worker installed it.
        std::optional<ModelInstallState> installed;
        bool cancelled = false;
        ErrorInfo error;
    };

    void setState(const SpeechModelID& id, ModelInstallState state);
    void announce(const ModelLibraryEvent& event);
    void applyProgress(const SpeechModelID& id, std::uint64_t generation, double fraction);
    void finishDownload(const SpeechModelID& id, std::uint64_t generation, Outcome outcome);
    void beginInstall(const SpeechModelID& id, std::uint64_t generation);
    // Moves (or, from another file system, copies) the staged files into the
    // store. Throws on failure, keeping the installed model. The download's
    // worker thread.
    static void installFiles(const SpeechModelDescriptor& descriptor, const std::filesystem::path& staged,
                             const std::filesystem::path& storeRoot);
    void finishCancelled(const SpeechModelDescriptor& descriptor);
    void finishFailed(const SpeechModelDescriptor& descriptor, const ErrorInfo& error);
    void recoverInterruptedInstalls();
    // Why the store may not be used now, if it may not. Any thread.
    static std::optional<std::string> storeRefusal(const std::filesystem::path& storeParent,
                                                   const std::filesystem::path& storeRoot);

    std::vector<SpeechModelDescriptor> catalog_;
    std::unordered_map<SpeechModelID, ModelInstallState> states_;
    EventCallback onEvent_;
    std::filesystem::path storeRoot_;
    std::filesystem::path storeParent_;
    bool storeUsable_ = true; // as judged at the last refresh
    std::unordered_map<SpeechModelID, std::filesystem::path> bundledLocations_;
    std::shared_ptr<ModelDownloading> downloader_;
    Executor mainThread_;
    std::unordered_map<SpeechModelID, Task> tasks_;
    std::uint64_t nextGeneration_ = 1;
    // Work posted to the main thread holds a weak reference and does nothing
    // once the library is gone.
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

} // namespace nerova
