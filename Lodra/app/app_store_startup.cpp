// The one-time bootstrap, the one-second tick, and telling the folders
// found refused.
#include "Lodra/app/app_store.h"

#include "Lodra/core/error_text.h"
#include "Lodra/core/toaster.h"

#include <QLoggingCategory>

#include <utility>

Q_DECLARE_LOGGING_CATEGORY(lcStore)

namespace lodra {

void AppStore::tellRefusedFolders()
{
    using Role = RefusedFolder::Role;
    const std::filesystem::path root(dataRoot_.toStdString());
    if (refusedFolder_) {
        qCWarning(lcStore).noquote() << "[app] refusing an unsafe data folder:"
                                     << L10n::en().folderRefusedWhy(*refusedFolder_);
        folderNotice_->tell(*refusedFolder_);
        // A live session is kept where its journal can be written.
        folderNotice_->setSessionsKept(refusedFolder_->role == Role::records
                                       && !refusedFolderAt(Role::sessions, root, root / "Sessions"));
        // What is off while the sessions folder is not used lasts on the
        // live page once the notice is closed.
        if (refusedFolder_->role == Role::sessions)
            live_->setUnusedSessionsFolder(QString::fromStdString(refusedFolder_->path.string()));
    }
    connect(live_.get(), &LiveSession::unusedSessionsFolderExplanationAsked, this,
            [this] { folderNotice_->explain(Role::sessions); });
    // The settings run in memory alone when their folder is not the
    // user's: said once, as it is found (at start-up, or by a save since).
    auto tellSettings = [self = QPointer<AppStore>(this)] {
        if (const auto refused = self ? self->settings_->refusedFolder() : std::nullopt)
            self->folderNotice_->tell(*refused);
    };
    tellSettings();
    settings_->onFolderRefused(tellSettings);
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
        if (toaster_->amend(missingPartsToast_, joined, durationMs, durationMs, Toaster::Importance::mustBeRead)) {
            missingPartsToast_ = joined;
            return;
        }
    }
    missingPartsToast_ = sentence;
    toaster_->showFor(missingPartsToast_, durationMs, durationMs, Toaster::Importance::mustBeRead);
}

void AppStore::enginesUnavailable(const std::exception_ptr& why)
{
    tellMissingPart(errorText(why, texts().language()));
    live_->setEnginesUnavailable(nerova::errorInfo(why));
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
