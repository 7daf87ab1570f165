#include "Nerova/models/model_library.h"

#include "Nerova/core/private_folder.h"

#include "Nerova/core/log.h"
#include "Nerova/models/model_folders.h"

#include <cerrno>
#include <cmath>
#include <cstdio> // renameat2, RENAME_EXCHANGE
#include <cstdlib>
#include <fcntl.h> // AT_FDCWD
#include <pwd.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace nerova {

namespace {

// The library's own hidden folders beside a model's store folder: the new
// files wait in the first until they are swapped in; the second holds the old
// files for a moment when the file system cannot swap two folders at once.
std::string incomingName(const std::string& variant) { return ".installing-" + variant; }
std::string outgoingName(const std::string& variant) { return ".replaced-" + variant; }

// Smallest step of published progress; a report of 1 always passes.
constexpr double progressStep = 0.005;

bool itemExists(const fs::path& path)
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

fs::path homeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return fs::temp_directory_path();
}

fs::path dataHome()
{
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && fs::path(xdg).is_absolute())
        return xdg;
    return homeFolder() / ".local" / "share";
}

// Exchanges two existing folders in one step. False with errno when the file
// system cannot.
bool exchange(const fs::path& a, const fs::path& b)
{
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

} // namespace

ModelLibrary::ModelLibrary(std::vector<SpeechModelDescriptor> catalog, fs::path storeRoot,
                           std::unordered_map<SpeechModelID, fs::path> bundledLocations,
                           std::shared_ptr<ModelDownloading> downloader, Executor mainThread,
                           fs::path storeParent)
    : catalog_(std::move(catalog))
    , storeRoot_(std::move(storeRoot))
    , storeParent_(std::move(storeParent))
    , bundledLocations_(std::move(bundledLocations))
    , downloader_(std::move(downloader))
    , mainThread_(std::move(mainThread))
{
    if (const auto refused = storeRefusal(storeParent_, storeRoot_)) {
        logWarning("[modeldl] not using the model folder: " + *refused);
    } else {
        createPrivateFolders(storeRoot_); // a failure shows when a model is installed
        recoverInterruptedInstalls();
    }
    refresh();
}

std::optional<std::string> ModelLibrary::storeRefusal(const fs::path& storeParent, const fs::path& storeRoot)
{
    const auto refused = storeParent.empty() ? refusedFolder(storeRoot) : refusedFolder(storeParent, storeRoot);
    if (!refused)
        return std::nullopt;
    return refusalLogLine(*refused);
}

ModelLibrary::~ModelLibrary()
{
    life_.reset();
    for (auto& [id, task] : tasks_)
        task.thread.request_stop();
    // Joins, briefly: the transfers wake at once on the stop and the
    // downloader leaves between its steps.
    tasks_.clear();
}

fs::path ModelLibrary::defaultStoreRoot(std::string_view appName)
{
    return dataHome() / std::string(appName) / "Models";
}

fs::path ModelLibrary::defaultStagingRoot(std::string_view appName)
{
    return dataHome() / std::string(appName) / "Staging";
}

const fs::path& ModelLibrary::systemModelLocation()
{
    static const fs::path location = "/usr/share/pocketsphinx/model/en-us";
    return location;
}

void ModelLibrary::refresh()
{
    storeUsable_ = !storeRefusal(storeParent_, storeRoot_);
    for (const auto& descriptor : catalog_) {
        // A model being downloaded or installed is its task's to report.
        if (!state(descriptor.id).isDownloading() && !tasks_.contains(descriptor.id))
            states_[descriptor.id] = probeState(descriptor);
    }
}

namespace {

// Looks at the file system only: system → bundled → downloaded → not
// installed. Any thread.
ModelInstallState probe(const SpeechModelDescriptor& descriptor, const fs::path& storeRoot,
                        const std::unordered_map<SpeechModelID, fs::path>& bundledLocations, bool storeUsable = true)
{
    if (descriptor.isSystemProvided)
        return ModelInstallState::installed({ModelLibrary::systemModelLocation(), 0, true});
    if (descriptor.isBundled) {
        if (auto it = bundledLocations.find(descriptor.id); it != bundledLocations.end() && hasVisibleEntries(it->second))
            return ModelInstallState::installed({it->second, directorySize(it->second), true});
    }
    if (!storeUsable)
        return ModelInstallState::notInstalled(); // what stands there is not taken for a model of ours
    if (auto folder = folderInside(storeRoot, descriptor.variant); folder && hasVisibleEntries(*folder))
        return ModelInstallState::installed({*folder, directorySize(*folder), false});
    return ModelInstallState::notInstalled();
}

} // namespace

ModelInstallState ModelLibrary::probeState(const SpeechModelDescriptor& descriptor) const
{
    return probe(descriptor, storeRoot_, bundledLocations_, storeUsable_);
}

ModelInstallState ModelLibrary::state(const SpeechModelID& id) const
{
    auto it = states_.find(id);
    return it == states_.end() ? ModelInstallState::notInstalled() : it->second;
}

std::optional<fs::path> ModelLibrary::location(const SpeechModelID& id) const
{
    auto it = states_.find(id);
    if (it == states_.end() || !it->second.isInstalled())
        return std::nullopt;
    return it->second.installedModel()->location;
}

const SpeechModelDescriptor* ModelLibrary::descriptor(const SpeechModelID& id) const
{
    for (const auto& descriptor : catalog_) {
        if (descriptor.id == id)
            return &descriptor;
    }
    return nullptr;
}

std::vector<SpeechModelDescriptor> ModelLibrary::installedModels() const
{
    std::vector<SpeechModelDescriptor> installed;
    for (const auto& descriptor : catalog_) {
        if (state(descriptor.id).isInstalled())
            installed.push_back(descriptor);
    }
    return installed;
}

void ModelLibrary::setState(const SpeechModelID& id, ModelInstallState state)
{
    states_[id] = state;
    announce(ModelLibraryEvent::stateChanged(id, std::move(state)));
}

void ModelLibrary::announce(const ModelLibraryEvent& event)
{
    if (onEvent_)
        onEvent_(event);
}

void ModelLibrary::download(const SpeechModelID& id)
{
    const SpeechModelDescriptor* found = descriptor(id);
    if (!found)
        return;
    const auto kind = state(id).kind();
    if (kind != ModelInstallState::Kind::failed && kind != ModelInstallState::Kind::notInstalled)
        return;

    setState(id, ModelInstallState::downloading(0));
    const std::uint64_t generation = nextGeneration_++;
    logInfo("[modeldl] start " + id.rawValue);

    std::weak_ptr<int> life = life_;
    Executor post = mainThread_;
    auto hop = [this, life, post](std::function<void(ModelLibrary&)> work) {
        post([this, life, work = std::move(work)] {
            if (life.lock())
                work(*this);
        });
    };
    Task task;
    task.generation = generation;
    task.thread = std::jthread([hop, downloader = downloader_, descriptor = *found, generation, storeRoot = storeRoot_,
                                storeParent = storeParent_, bundled = bundledLocations_](std::stop_token stop) {
        auto progress = [hop, id = descriptor.id, generation](double fraction) {
            hop([id, generation, fraction](ModelLibrary& library) { library.applyProgress(id, generation, fraction); });
        };
        Outcome outcome;
        try {
            // Nothing is fetched for a store that may not take it (its
            // staging folder sits beside it).
            if (const auto refused = storeRefusal(storeParent, storeRoot))
                throw ModelInstallError(*refused);
            if (!downloader)
                throw ModelInstallError("no model downloader", ErrorReason::downloaderMissing);
            outcome.staged = downloader->download(descriptor, progress, stop);
        } catch (const DownloadCancelled&) {
            outcome.cancelled = true;
        } catch (...) {
            outcome.error = errorInfo(std::current_exception());
        }
        // The installation runs here too, moving or copying the files (up to
        // gigabytes when the staging folder is on another device): the
        // library's thread only hears that it began and how it ended. A
        // cancellation that came before it leaves the staged folder where it
        // is; once begun it is not interrupted.
        if (outcome.staged && !outcome.cancelled && !stop.stop_requested()) {
            hop([id = descriptor.id, generation](ModelLibrary& library) { library.beginInstall(id, generation); });
            try {
                if (const auto refused = storeRefusal(storeParent, storeRoot))
                    throw ModelInstallError(*refused);
                installFiles(descriptor, *outcome.staged, storeRoot);
                outcome.installed = probe(descriptor, storeRoot, bundled);
                if (!outcome.installed->isInstalled())
                    throw ModelInstallError("no model files in " + storeRoot.string(), ErrorReason::modelDownloadEmpty);
            } catch (...) {
                outcome.installed.reset();
                outcome.error = errorInfo(std::current_exception());
            }
            outcome.staged.reset();
        }
        hop([id = descriptor.id, generation, outcome](ModelLibrary& library) {
            library.finishDownload(id, generation, outcome);
        });
    });
    tasks_.insert_or_assign(id, std::move(task));
}

void ModelLibrary::applyProgress(const SpeechModelID& id, std::uint64_t generation, double fraction)
{
    auto task = tasks_.find(id);
    if (task == tasks_.end() || task->second.generation != generation)
        return; // a report of an earlier download of the same model
    const ModelInstallState current = state(id);
    if (!current.isDownloading() || std::isnan(fraction))
        return;
    double candidate = std::max(fraction, current.progress());
    if (candidate > 1)
        candidate = 1;
    if (candidate < 1 && candidate - current.progress() < progressStep)
        return;
    setState(id, ModelInstallState::downloading(candidate));
}

void ModelLibrary::finishDownload(const SpeechModelID& id, std::uint64_t generation, Outcome outcome)
{
    auto found = tasks_.find(id);
    if (found == tasks_.end() || found->second.generation != generation)
        return;
    // Taken out first, so that an event handler that starts a new download
    // of the same model is not confused with this one.
    auto task = tasks_.extract(found);
    const bool cancelled = outcome.cancelled || task.mapped().thread.get_stop_token().stop_requested();
    const SpeechModelDescriptor descriptor = *this->descriptor(id);

    if (outcome.installed) {
        // Installed, even when a cancellation came too late to stop it.
        logInfo("[modeldl] installed " + descriptor.id.rawValue);
        setState(descriptor.id, *outcome.installed);
        announce(ModelLibraryEvent::installed(descriptor.id));
    } else if (cancelled) {
        // A staged folder that arrived after the cancellation stays where it is.
        finishCancelled(descriptor);
    } else {
        finishFailed(descriptor, outcome.error);
    }

    // The worker posted this as its last work and is ending: it is let go
    // rather than joined here, on the main thread.
    if (task.mapped().thread.joinable())
        task.mapped().thread.detach();
}

void ModelLibrary::finishCancelled(const SpeechModelDescriptor& descriptor)
{
    logInfo("[modeldl] cancelled " + descriptor.id.rawValue);
    setState(descriptor.id, probeState(descriptor));
    announce(ModelLibraryEvent::downloadCancelled(descriptor.id));
}

void ModelLibrary::finishFailed(const SpeechModelDescriptor& descriptor, const ErrorInfo& error)
{
    logWarning("[modeldl] failed " + descriptor.id.rawValue + ": " + describe(error));
    setState(descriptor.id, ModelInstallState::failed(error));
    announce(ModelLibraryEvent::failed(descriptor.id, error));
}

void ModelLibrary::beginInstall(const SpeechModelID& id, std::uint64_t generation)
{
    auto task = tasks_.find(id);
    if (task == tasks_.end() || task->second.generation != generation)
        return;
    setState(id, ModelInstallState::installing());
}

// The new files reach the store folder through a hidden sibling and a rename,
// so that at every moment the store folder holds either the complete old
// model or the complete new one, never a partial copy: a failure keeps the
// old model, and a crash leaves at most a hidden folder, which the next start
// clears up (recoverInterruptedInstalls).
void ModelLibrary::installFiles(const SpeechModelDescriptor& descriptor, const fs::path& staged,
                                const fs::path& storeRoot_)
{
    const auto target = folderInside(storeRoot_, descriptor.variant);
    if (!target)
        throw ModelInstallError("invalid model folder name \"" + descriptor.variant + "\"");
    std::error_code ec;
    if (!fs::is_directory(staged, ec))
        throw ModelInstallError("staged folder missing: " + staged.string());
    // A download that brought no files is a failure, not an installation
    // (and must not take the place of what the store holds).
    if (!hasVisibleEntries(staged))
        throw ModelInstallError("no model files in " + staged.string(), ErrorReason::modelDownloadEmpty);

    if (const auto made = createPrivateFolders(storeRoot_))
        throw std::filesystem::filesystem_error("cannot create a folder", storeRoot_, made);
    const std::string incoming = incomingName(descriptor.variant);
    const fs::path incomingPath = storeRoot_ / incoming;
    removeInside(storeRoot_, incoming, true);

    fs::rename(staged, incomingPath, ec);
    if (ec) {
        // Another file system: copy, then drop the staged folder.
        std::error_code copyError;
        fs::copy(staged, incomingPath, fs::copy_options::recursive | fs::copy_options::copy_symlinks, copyError);
        if (copyError) {
            removeInside(storeRoot_, incoming, true);
            throw fs::filesystem_error("cannot copy the model into the store", staged, incomingPath, copyError);
        }
        if (staged.has_filename() && staged.has_parent_path() && staged != staged.root_path())
            removeInside(staged.parent_path(), staged.filename().string(), true);
    }

    if (!itemExists(*target)) {
        fs::rename(incomingPath, *target, ec);
        if (ec) {
            removeInside(storeRoot_, incoming, true);
            throw fs::filesystem_error("cannot move the model into place", incomingPath, *target, ec);
        }
    } else if (exchange(incomingPath, *target)) {
        removeInside(storeRoot_, incoming, true); // now holds the old model
    } else {
        const std::string outgoing = outgoingName(descriptor.variant);
        const fs::path outgoingPath = storeRoot_ / outgoing;
        removeInside(storeRoot_, outgoing, true);
        fs::rename(*target, outgoingPath, ec);
        if (ec) {
            removeInside(storeRoot_, incoming, true);
            throw fs::filesystem_error("cannot replace the installed model", *target, outgoingPath, ec);
        }
        fs::rename(incomingPath, *target, ec);
        if (ec) {
            std::error_code restoreError;
            fs::rename(outgoingPath, *target, restoreError);
            removeInside(storeRoot_, incoming, true);
            throw fs::filesystem_error("cannot move the model into place", incomingPath, *target, ec);
        }
        removeInside(storeRoot_, outgoing, true);
    }
}

void ModelLibrary::recoverInterruptedInstalls()
{
    for (const auto& descriptor : catalog_) {
        const auto target = folderInside(storeRoot_, descriptor.variant);
        if (!target)
            continue;
        removeInside(storeRoot_, incomingName(descriptor.variant), true);
        const fs::path outgoingPath = storeRoot_ / outgoingName(descriptor.variant);
        if (!itemExists(outgoingPath))
            continue;
        std::error_code ec;
        if (!itemExists(*target))
            fs::rename(outgoingPath, *target, ec); // the old model was moved aside and the new one never arrived
        else
            removeInside(storeRoot_, outgoingName(descriptor.variant), true);
    }
}

void ModelLibrary::cancelDownload(const SpeechModelID& id)
{
    if (!state(id).isDownloading())
        return;
    if (auto task = tasks_.find(id); task != tasks_.end())
        task->second.thread.request_stop();
}

void ModelLibrary::uninstall(const SpeechModelID& id)
{
    const SpeechModelDescriptor* found = descriptor(id);
    if (!found)
        throw ModelLibraryError::notInCatalog(id);
    if (found->isBundled || found->isSystemProvided)
        throw ModelLibraryError::cannotUninstallBundledModel(id);
    if (!state(id).isInstalled())
        throw ModelLibraryError::notInstalled(id);
    if (!removeInside(storeRoot_, found->variant))
        logWarning("[modeldl] could not remove the folder of " + id.rawValue);
    setState(id, ModelInstallState::notInstalled());
    announce(ModelLibraryEvent::uninstalled(id));
}

void ModelLibrary::removeRedundantDownloads()
{
    if (storeRefusal(storeParent_, storeRoot_))
        return;
    for (const auto& descriptor : catalog_) {
        if (!descriptor.isBundled || descriptor.isSystemProvided)
            continue;
        const ModelInstallState current = state(descriptor.id);
        if (!current.isInstalled() || !current.installedModel()->isBundled)
            continue;
        if (auto folder = folderInside(storeRoot_, descriptor.variant); folder && itemExists(*folder))
            removeInside(storeRoot_, descriptor.variant);
    }
}

} // namespace nerova
