// The store's share of hotkey dictation: connecting the controller and the
// hotkey listener, accessibility trust, and the retention of dictations.
#include "Lodra/app/app_store.h"

#include "Lodra/core/recognizer_locale.h"
#include "Lodra/live/sound_settings.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcStore)

namespace lodra {

namespace {

// Watches this application's own key presses: a dictation hotkey pressed in
// the window while global hotkeys are unavailable is a cue to explain why.
class LocalKeyFilter final : public QObject {
public:
    explicit LocalKeyFilter(AppStore* store)
        : QObject(store)
        , store_(store)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && store_)
            store_->handleLocalKey(static_cast<QKeyEvent*>(event)->nativeScanCode());
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<AppStore> store_;
};

} // namespace

void AppStore::installDictationMonitors()
{
    if (monitorsInstalled_)
        return;
    monitorsInstalled_ = true;
    const QPointer<AppStore> self(this);
    DictationController& controller = dictation();
    controller.setContextProvider([self] {
        if (!self)
            return LiveEngineContext{UILanguage::zh, QString(), std::nullopt, true, std::nullopt};
        return self->liveEngineContext();
    });
    // How the recognized pieces join follows their language: the system
    // recognizer's English gets spaces in either interface language.
    controller.setLanguageProvider([self] {
        if (!self)
            return UILanguage::zh;
        return self->liveModelID() == systemRecognizerID ? UILanguage::en : self->language();
    });
    controller.setStyleProvider([self] { return self ? self->dictationDotStyle() : DictationDotStyle::classic; });
    controller.setOnComplete([self](const QString& text, const std::vector<DictationSegment>& segments, qint64 duration) {
        if (self)
            self->handleDictationResult(text, segments, duration);
    });
    controller.setOnMicDenied([self] {
        if (self)
            self->handleMicDenied();
    });
    controller.setOnFailure([self](const QString& error) {
        if (self)
            self->handleEngineFailure(error);
    });
    applyHotkeyToMonitor(dictationHotkey_);
    hotkeyMonitor_->setOnTrigger([self] {
        if (self)
            self->handleHotkeyTrigger();
    });
    refreshAccessibilityTrust(false);
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(new LocalKeyFilter(this));
}

void AppStore::applyHotkeyToMonitor(const HotkeySpec& hotkey)
{
    const bool wasLone = hotkeyMonitor_->spec().isModifierOnly;
    hotkeyMonitor_->setSpec(hotkey);
    if (hotkeyMonitor_->hasTap() && hotkey.isModifierOnly != wasLone) {
        hotkeyMonitor_->stop();
        if (!hotkeyMonitor_->start())
            showToast(strings().toastHotkeyTaken);
    } else if (hotkeyMonitor_->hasTap() && !hotkeyMonitor_->isTapEnabled()) {
        // Another application holds the new chord.
        showToast(strings().toastHotkeyTaken);
    }
}

void AppStore::refreshAccessibilityTrust(bool prompt)
{
    setAxTrusted(services_.accessibility->isTrusted());
    if (!dictationEnabled_) {
        dictation().cancel();
        hotkeyMonitor_->stop();
        return;
    }
    if (axTrusted_) {
        if (!hotkeyMonitor_->start() && prompt)
            showToast(strings().toastHotkeyTaken);
        return;
    }
    hotkeyMonitor_->stop();
    if (prompt) {
        services_.accessibility->prompt();
        // X11 has no permission to grant: say what stands in the way.
        if (const QString why = axIssueText(); !why.isEmpty())
            showToast(why);
    }
}

void AppStore::pruneDictationHistory()
{
    const QDateTime now = now_();
    lastPruneAt_ = now;
    if (dictationRetentionDays_ <= 0)
        return;
    const QDateTime cutoff = now.addDays(-dictationRetentionDays_);
    if (!cutoff.isValid())
        return;
    library_->pruneDictationsBefore(cutoff);
}

void AppStore::handleHotkeyTrigger()
{
    if (!dictationEnabled_)
        return;
    if (live_->recording() || live_->stopping()) {
        showToast(strings().toastDictBusy);
        return;
    }
    dictation().toggle();
}

void AppStore::handleMicDenied()
{
    showToast(strings().toastMicDenied);
    openMicrophonePrivacySettings();
}

void AppStore::handleMicMissing()
{
    showToast(strings().toastMicMissing);
    openMicrophonePrivacySettings();
}

void AppStore::handleEngineFailure(const QString& error)
{
    if (error == QLatin1String("mic-denied"))
        handleMicDenied();
    else if (error == QLatin1String("mic-missing"))
        handleMicMissing();
    else
        showToast(LiveSession::liveErrorMessage(strings(), error));
}

void AppStore::handleLocalKey(quint32 nativeKeyCode)
{
    if (!dictationEnabled_ || axTrusted_ || hotkeyCapturing_)
        return;
    if (nativeKeyCode != dictationHotkey_.keyCode)
        return;
    const QDateTime now = now_();
    // At most one explanation a minute.
    if (lastAxNudgeAt_.isValid() && lastAxNudgeAt_.secsTo(now) < 60)
        return;
    lastAxNudgeAt_ = now;
    services_.accessibility->prompt();
    showToast(strings().toastAxNeeded);
}

} // namespace lodra
