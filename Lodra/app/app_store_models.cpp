// The store's side of the models: the model center made from the store's
// options and wired to the live engine, the live engine's context, and the
// values the live screen derives from the session and the queue.
#include "Lodra/app/app_store.h"

#include <QJSEngine>

namespace lodra {

void AppStore::makeModelCenter(const AppStoreOptions& options)
{
    const std::filesystem::path appFolder(dataRoot_.toStdString());
    const bool simulate = options.arguments.contains(QStringLiteral("-lodraSimulateDownloads"));
    ModelCenterOptions center;
    center.dataRoot = appFolder;
    center.settings = settings_;
    center.downloader = services_.makeDownloader(simulate, appFolder / "Staging");
    center.probeProgram = services_.modelProbeProgram;
    center.probeTimeout = services_.modelProbeTimeout;
    center.language = language();

    ModelCenterHost host;
    host.smartPunct = [this] { return smartPunct_; };
    host.warmLiveModel = [this] {
        if (!live_->recording())
            engine_->prewarm(liveEngineContext());
    };
    host.warmInstalledModel = [this](const QString& id, const std::filesystem::path& folder) {
        if (live_->recording())
            return;
        LiveEngineContext context;
        context.language = language();
        context.modelID = id;
        context.modelFolder = folder;
        context.smartPunct = true;
        context.punctuationModel = std::nullopt;
        engine_->prewarm(context);
    };

    models_ = new ModelCenter(std::move(center), std::move(host), *toaster_, this);
    QJSEngine::setObjectOwnership(models_, QJSEngine::CppOwnership);
    connect(models_, &ModelCenter::modelStatesChanged, this, &AppStore::modelStatesChanged);
    connect(models_, &ModelCenter::storageLabelChanged, this, &AppStore::storageLabelChanged);
    connect(models_, &ModelCenter::liveModelIDChanged, this, &AppStore::liveModelIDChanged);
    connect(models_, &ModelCenter::fileModelIDChanged, this, &AppStore::fileModelIDChanged);
}

LiveEngineContext AppStore::liveEngineContext() const
{
    LiveEngineContext context;
    context.language = language();
    context.modelID = liveModelID();
    // Only a model that passed its trial run is loaded here.
    context.modelFolder = models_->loadableFolder(context.modelID);
    context.smartPunct = smartPunct_;
    context.punctuationModel = models_->punctuationModelPath();
    return context;
}

qint64 AppStore::pendingJobCount() const
{
    return fileQueue_->pendingJobCount();
}

bool AppStore::isLiveIdle() const
{
    if (live_->recording())
        return false;
    if (!entries().empty())
        return false;
    return !live_->partial().has_value();
}

std::vector<TranscriptSegment> AppStore::liveSegments() const
{
    std::vector<TranscriptSegment> segments;
    for (const auto& entry : entries()) {
        if (const auto* segment = std::get_if<TranscriptSegment>(&entry))
            segments.push_back(*segment);
    }
    return segments;
}

} // namespace lodra
