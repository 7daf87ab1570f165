// The one-time bootstrap and the one-second tick.
#include "Lodra/app/app_store.h"

#include "Lodra/core/toaster.h"

#include <utility>

namespace lodra {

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
    if (toaster_->current() && *toaster_->current() == missingPartsToast_)
        missingPartsToast_ += QLatin1Char('\n') + sentence;
    else
        missingPartsToast_ = sentence;
    toaster_->showFor(missingPartsToast_, 3 * toastDurationMs_);
}

void AppStore::tick()
{
    live_->tick();
    if (!bootstrapped_)
        return;
    dictation_->tick();
}

} // namespace lodra
