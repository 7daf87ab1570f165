// The one-time bootstrap and the one-second tick.
#include "Lodra/app/app_store.h"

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
    prewarmLiveModel();
    // The other models in use get their verdicts too (a stat per file when
    // remembered), so a damaged one shows before anything loads it.
    verifyModel(fileModelID());
    if (diarization_)
        verifyModel(QStringLiteral("diar-segmentation"));
    installDictationMonitors();
    pruneDictationHistory();
    models_->removeRedundantDownloads();
    if (diarization_)
        ensureDiarizationModels(false);
    ensurePunctuationModel();
    updates_->setOnManualCheckResult([self = QPointer<AppStore>(this)](UpdateController::ManualCheckResult result) {
        if (!self)
            return;
        const L10n& t = self->strings();
        switch (result) {
        case UpdateController::ManualCheckResult::upToDate: self->showToast(t.updUpToDate); return;
        case UpdateController::ManualCheckResult::notSetUp: self->showToast(t.updErrNotConfigured); return;
        case UpdateController::ManualCheckResult::failed: self->showToast(t.updCheckFailed); return;
        }
    });
    updates_->startUpdater();
}

void AppStore::tick()
{
    live_->tick();
    if (const QString text = greeting(); text != lastGreeting_) {
        lastGreeting_ = text;
        emit greetingChanged();
    }
    if (!bootstrapped_)
        return;
    if (!lastPruneAt_.isValid() || lastPruneAt_.secsTo(now_()) > 3600)
        pruneDictationHistory();
    if (!dictationEnabled_)
        return;
    if (services_.accessibility->isTrusted() != axTrusted_) {
        refreshAccessibilityTrust(false);
        return;
    }
    if (axTrusted_ && hotkeyMonitor_->hasTap() && !hotkeyMonitor_->isTapEnabled())
        hotkeyMonitor_->enableTap();
}

} // namespace lodra
