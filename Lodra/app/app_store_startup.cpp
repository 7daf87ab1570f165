// The one-time bootstrap and the one-second tick.
#include "Lodra/app/app_store.h"

namespace lodra {

void AppStore::bootstrap()
{
    if (bootstrapped_)
        return;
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
        self->showToast(result == UpdateController::ManualCheckResult::upToDate ? self->strings().updUpToDate
                                                                                 : self->strings().updCheckFailed);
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
