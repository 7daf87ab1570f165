#pragma once
// Hotkey dictation as the application runs it: the controller (made on first
// use, around the shared live engine), the global hotkey listener, whether
// this session allows global input, the explanation for a hotkey pressed in
// the window while it does not, the records dictations make and the pruning
// of old ones. Main thread; callbacks from the controller and the listener
// hold the service through a QPointer and do nothing once it is gone.
#include "Lodra/core/feature_context.h"
#include "Lodra/core/l10n.h"
#include "Lodra/core/ui_language.h"
#include "Lodra/dictation/accessibility_trust.h"
#include "Lodra/dictation/dictation_controller.h"
#include "Lodra/dictation/global_hotkey_monitor.h"
#include "Lodra/dictation/hotkey_spec.h"
#include "Lodra/records/record_write_port.h"
#include "Lodra/records/transcript_record.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <vector>

namespace lodra {

// What the service reads from the rest of the application.
struct DictationServiceHost {
    // The dictation settings.
    std::function<bool()> enabled;
    std::function<HotkeySpec()> hotkey;
    // Saves a hotkey and applies it (back to applyHotkeyToMonitor).
    std::function<void(const HotkeySpec&)> setHotkey;
    std::function<DictationDotStyle()> dotStyle;
    std::function<qint64()> retentionDays;
    // The live model and how to run it.
    std::function<LiveEngineContext()> engineContext;
    // The catalog name of the live model, for the records.
    std::function<QString()> liveModelName;
    // Whether a live session runs or is finishing (it holds the engine).
    std::function<bool()> liveBusy;
    // The relative time label of a date ("Today 14:05").
    std::function<QString(const QDateTime&)> timeLabel;
};

// The parts the service drives.
struct DictationParts {
    std::unique_ptr<GlobalHotkeyMonitor> monitor;
    // Made on first use, bound to the live engine by whoever owns it.
    std::function<std::unique_ptr<DictationController>()> makeController;
    std::shared_ptr<AccessibilityTrust> trust;
};

class DictationService final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application")
    // Whether this session lets the hotkey and the paste work.
    Q_PROPERTY(bool axTrusted READ axTrusted NOTIFY axTrustedChanged)
    // What keeps global input from working and what the user can do; empty when it works.
    Q_PROPERTY(QString axIssueText READ axIssueText NOTIFY axIssueTextChanged)
    // Not saved: suspends the global hotkey while a new one is recorded.
    Q_PROPERTY(bool hotkeyCapturing READ hotkeyCapturing WRITE setHotkeyCapturing NOTIFY hotkeyCapturingChanged)
    // The dictation hotkey's label in the interface language.
    Q_PROPERTY(QString hotkeyText READ hotkeyText NOTIFY hotkeyTextChanged)

public:
    // `context`: the texts, the toasts and the sound settings, the clock. An
    // engine error that left a dictation empty is told as a live session's.
    // `records`: where dictations are saved and pruned; it outlives the
    // service.
    DictationService(DictationParts parts, DictationServiceHost host, FeatureContext context, RecordWritePort& records,
                     QObject* parent = nullptr);
    // The controller (and the indicator window it owns) goes here, on this
    // thread, before the listener.
    ~DictationService() override;

    // Made on first use.
    DictationController& controller();
    [[nodiscard]] GlobalHotkeyMonitor& monitor() { return *monitor_; }

    // Connects the controller and the listener and starts listening when
    // dictation is on and allowed. Once; later calls do nothing.
    void installMonitors();
    // A new hotkey for the listener; a listener that has to be reinstalled
    // for it, or a chord another client holds, is told in a toast.
    void applyHotkeyToMonitor(const HotkeySpec& hotkey);
    // Re-reads whether global input is allowed and starts or stops the
    // listener to match; dictation off stops it and cancels a dictation.
    // `prompt`: asks for the trust, or says what stands in the way.
    Q_INVOKABLE void refreshAccessibilityTrust(bool prompt);
    // The program quits: the listener stops for good, and neither a hotkey
    // nor a change of trust starts it or a dictation again.
    void stopListeningForQuit();
    // Deletes the dictations older than the retention period.
    void pruneDictationHistory();
    [[nodiscard]] QDateTime lastPruneAt() const { return lastPruneAt_; }
    // Once a second after the start-up: prunes at most hourly, follows a
    // change of trust, and turns a listener something switched off back on.
    void tick();
    // The hotkey handler: nothing while dictation is off; a toast while a live
    // session runs or stops; otherwise starts or finishes a dictation.
    void handleHotkeyTrigger();
    // Key presses inside the application (X11 key code): while global hotkeys
    // are unavailable, pressing the dictation hotkey in the window explains why.
    void handleLocalKey(quint32 nativeKeyCode);
    // Saves a finished dictation as a record of origin dictation (not opened;
    // listed at once, and a failed save told).
    void handleDictationResult(const QString& text, const std::vector<DictationSegment>& segments,
                               qint64 durationSeconds);
    // A hotkey from the recorder: kept unless another X client holds the
    // chord, in which case the old hotkey stays and a toast says why.
    Q_INVOKABLE void chooseDictationHotkey(int keyCode, qulonglong modifiersRaw, bool isModifierOnly);

    [[nodiscard]] bool axTrusted() const { return axTrusted_; }
    // Why global input is unavailable: "" when it is, else "wayland",
    // "noDisplay" or "missingExtensions".
    [[nodiscard]] QString axIssue() const { return rawValue(trust_->issue()); }
    [[nodiscard]] QString axIssueText() const;
    [[nodiscard]] bool hotkeyCapturing() const { return hotkeyCapturing_; }
    void setHotkeyCapturing(bool capturing);
    [[nodiscard]] QString hotkeyText() const;

signals:
    void axTrustedChanged();
    void axIssueTextChanged();
    void hotkeyCapturingChanged();
    // The hotkey or the interface language changed (whoever saves the hotkey
    // emits it on a change).
    void hotkeyTextChanged();

private:
    void setAxTrusted(bool trusted);
    [[nodiscard]] const L10n& strings() const;
    void toast(const QString& text);

    DictationServiceHost host_;
    FeatureContext context_;
    RecordWritePort& records_;
    std::shared_ptr<AccessibilityTrust> trust_;
    std::function<std::unique_ptr<DictationController>()> makeController_;
    std::unique_ptr<GlobalHotkeyMonitor> monitor_;
    std::unique_ptr<DictationController> controller_;
    bool monitorsInstalled_ = false;
    bool quitting_ = false;
    bool axTrusted_ = false;
    bool hotkeyCapturing_ = false;
    QDateTime lastPruneAt_; // the distant past
    QDateTime lastAxNudgeAt_;
};

} // namespace lodra
