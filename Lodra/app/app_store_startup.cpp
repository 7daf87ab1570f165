// The one-time bootstrap and the one-second tick.
#include "Lodra/app/app_store.h"

#include "Lodra/core/toaster.h"

#include <utility>

namespace lodra {

std::optional<AppStore::RefusedFolder> AppStore::findRefusedFolder(const std::filesystem::path& dataRoot)
{
    // The data folder may be a link of the user's (moved to another disk);
    // the folders inside are the application's own making and never links.
    for (const char* name : {"Records", "Sessions"}) {
        if (auto refused = nerova::refusedFolder(dataRoot, dataRoot / name))
            return RefusedFolder{refused->path, refused->why};
    }
    return std::nullopt;
}

QString AppStore::folderRefusal() const
{
    if (!refusedFolder_ || refusalDismissed_)
        return {};
    return strings().folderRefused(QString::fromStdString(refusedFolder_->path.string()), refusedFolder_->why);
}

void AppStore::dismissFolderRefusal()
{
    if (!refusedFolder_ || std::exchange(refusalDismissed_, true))
        return;
    emit folderRefusalChanged();
}

void AppStore::holdBootstrap()
{
    bootstrapHeld_ = true;
}

void AppStore::releaseBootstrap()
{
    if (!std::exchange(bootstrapHeld_, false))
        return;
    if (std::exchange(recordsLoadHeld_, false))
        library_->loadInBackground();
    if (std::exchange(bootstrapAsked_, false))
        bootstrap();
}

void AppStore::bootstrap()
{
    if (bootstrapped_)
        return;
    if (bootstrapHeld_) {
        bootstrapAsked_ = true;
        return;
    }
    bootstrapped_ = true;
    models_->prewarmLiveModel();
    // The other models in use get their verdicts too (a stat per file when
    // remembered), so a damaged one shows before anything loads it.
    models_->verify(models_->fileModelID());
    if (preferences_->diarization())
        models_->verify(QStringLiteral("diar-segmentation"));
    dictation_->installMonitors();
    dictation_->pruneDictationHistory();
    models_->removeRedundantDownloads();
    if (preferences_->diarization())
        models_->ensureDiarizationModels(false);
    models_->ensurePunctuationModel();
    updates_->start();
}

void AppStore::tellMissingPart(const QString& sentence)
{
    // The sentence must be read whole: its time is also its minimum.
    const int durationMs = 3 * toastDurationMs_;
    if (!missingPartsToast_.isEmpty()) {
        const QString joined = missingPartsToast_ + QLatin1Char('\n') + sentence;
        if (toaster_->amend(missingPartsToast_, joined, durationMs, durationMs)) {
            missingPartsToast_ = joined;
            return;
        }
    }
    missingPartsToast_ = sentence;
    toaster_->showFor(missingPartsToast_, durationMs, durationMs);
}

void AppStore::tellLinkHandlerSkipped(const QString& where)
{
    if (std::exchange(linkHandlerSkippedTold_, true))
        return;
    showToast(strings().toastLinkHandlerSkipped(where));
}

void AppStore::tick()
{
    live_->tick();
    if (!bootstrapped_)
        return;
    dictation_->tick();
}

} // namespace lodra
