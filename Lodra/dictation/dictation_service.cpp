#include "Lodra/dictation/dictation_service.h"

#include "Lodra/recognition/recognizer.h"
#include "Lodra/core/toaster.h"
#include "Lodra/core/ui_texts.h"
#include "Lodra/records/elapsed_time.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QUuid>

namespace lodra {

namespace {

// Watches this application's own key presses: a dictation hotkey pressed in
// the window while global hotkeys are unavailable is a cue to explain why.
class LocalKeyFilter final : public QObject {
public:
    explicit LocalKeyFilter(DictationService* service)
        : QObject(service)
        , service_(service)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && service_)
            service_->handleLocalKey(static_cast<QKeyEvent*>(event)->nativeScanCode());
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<DictationService> service_;
};

} // namespace

DictationService::DictationService(DictationParts parts, DictationServiceHost host, FeatureContext context,
                                   RecordWritePort& records, QObject* parent)
    : QObject(parent)
    , host_(std::move(host))
    , context_(std::move(context))
    , records_(records)
    , trust_(std::move(parts.trust))
    , makeController_(std::move(parts.makeController))
    , monitor_(std::move(parts.monitor))
{
    Q_ASSERT(trust_ && monitor_ && makeController_);
    axTrusted_ = trust_->isTrusted();
    connect(&context_.texts, &UiTexts::languageChanged, this, [this] {
        emit axIssueTextChanged();
        emit hotkeyTextChanged();
    });
    connect(this, &DictationService::axTrustedChanged, this, &DictationService::axIssueTextChanged);
}

DictationService::~DictationService()
{
    controller_.reset();
    monitor_.reset();
}

DictationController& DictationService::controller()
{
    if (!controller_)
        controller_ = makeController_();
    return *controller_;
}

const L10n& DictationService::strings() const
{
    return context_.strings();
}

void DictationService::toast(const QString& text)
{
    context_.feedback.toast(text);
}

void DictationService::installMonitors()
{
    if (monitorsInstalled_)
        return;
    monitorsInstalled_ = true;
    const QPointer<DictationService> self(this);
    DictationController& dictation = controller();
    dictation.setContextProvider([self] {
        if (!self)
            return LiveEngineContext{UILanguage::zh, QString(), std::nullopt, true, std::nullopt};
        return self->host_.engineContext();
    });
    dictation.setStyleProvider([self] { return self ? self->host_.dotStyle() : DictationDotStyle::classic; });
    dictation.setOnComplete([self](const QString& text, const std::vector<DictationSegment>& segments, qint64 duration) {
        if (self)
            self->handleDictationResult(text, segments, duration);
    });
    dictation.setOnFailure([self](LiveFailure failure, const QString& error) {
        if (self)
            reportLiveError(self->context_.feedback, self->strings(), failure, error);
    });
    applyHotkeyToMonitor(host_.hotkey());
    monitor_->setOnTrigger([self] {
        if (self)
            self->handleHotkeyTrigger();
    });
    refreshAccessibilityTrust(false);
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(new LocalKeyFilter(this));
}

void DictationService::applyHotkeyToMonitor(const HotkeySpec& hotkey)
{
    const bool wasLone = monitor_->spec().isModifierOnly;
    monitor_->setSpec(hotkey);
    if (monitor_->hasTap() && hotkey.isModifierOnly != wasLone) {
        monitor_->stop();
        if (!monitor_->start())
            toast(strings().toastHotkeyTaken);
    } else if (monitor_->hasTap() && !monitor_->isTapEnabled()) {
        // Another application holds the new chord.
        toast(strings().toastHotkeyTaken);
    }
}

void DictationService::stopListeningForQuit()
{
    quitting_ = true;
    monitor_->stop();
}

void DictationService::refreshAccessibilityTrust(bool prompt)
{
    if (quitting_)
        return;
    setAxTrusted(trust_->isTrusted());
    if (!host_.enabled()) {
        controller().cancel();
        monitor_->stop();
        return;
    }
    if (axTrusted_) {
        if (!monitor_->start() && prompt)
            toast(strings().toastHotkeyTaken);
        return;
    }
    monitor_->stop();
    if (prompt) {
        trust_->prompt();
        // X11 has no permission to grant: say what stands in the way.
        if (const QString why = axIssueText(); !why.isEmpty())
            toast(why);
    }
}

void DictationService::pruneDictationHistory()
{
    const QDateTime now = context_.now();
    lastPruneAt_ = now;
    const qint64 days = host_.retentionDays();
    if (days <= 0)
        return;
    const QDateTime cutoff = now.addDays(-days);
    if (!cutoff.isValid())
        return;
    records_.removeDictationsBefore(cutoff);
}

void DictationService::tick()
{
    if (!lastPruneAt_.isValid() || lastPruneAt_.secsTo(context_.now()) > 3600)
        pruneDictationHistory();
    if (!host_.enabled())
        return;
    if (trust_->isTrusted() != axTrusted_) {
        refreshAccessibilityTrust(false);
        return;
    }
    if (axTrusted_ && !quitting_ && monitor_->hasTap() && !monitor_->isTapEnabled())
        monitor_->enableTap();
}

void DictationService::handleHotkeyTrigger()
{
    if (!host_.enabled() || quitting_)
        return;
    if (host_.liveBusy()) {
        toast(strings().toastDictBusy);
        return;
    }
    controller().toggle();
}

void DictationService::handleLocalKey(quint32 nativeKeyCode)
{
    if (!host_.enabled() || axTrusted_ || hotkeyCapturing_)
        return;
    if (nativeKeyCode != host_.hotkey().keyCode)
        return;
    const QDateTime now = context_.now();
    // At most one explanation a minute.
    if (lastAxNudgeAt_.isValid() && lastAxNudgeAt_.secsTo(now) < 60)
        return;
    lastAxNudgeAt_ = now;
    trust_->prompt();
    toast(strings().toastAxNeeded);
}

void DictationService::handleDictationResult(const QString& text, const std::vector<DictationSegment>& segments,
                                             qint64 durationSeconds)
{
    Q_UNUSED(text);
    if (segments.empty())
        return;
    TranscriptRecord record;
    record.id = QUuid::createUuid();
    record.date = context_.now();
    record.title = strings().dictationFile + QStringLiteral(" \u00B7 ") + host_.timeLabel(record.date);
    record.duration = durationSeconds;
    record.modelName = host_.liveModelName();
    record.origin = RecordOrigin::dictation;
    for (const auto& segment : segments)
        record.segments.append({segment.time, std::nullopt, segment.text});
    keepSegmentsWithin(record);
    records_.save(record, RecordListing::evenIfUnwritten);
}

void DictationService::chooseDictationHotkey(int keyCode, qulonglong modifiersRaw, bool isModifierOnly)
{
    if (keyCode <= 0 || keyCode > 0xFFFF)
        return;
    const HotkeySpec previous = host_.hotkey();
    const HotkeySpec chosen{static_cast<quint16>(keyCode), modifiersRaw, isModifierOnly};
    host_.setHotkey(chosen);
    const bool refused = !chosen.isModifierOnly && monitor_->hasTap() && !monitor_->isSuspended()
        && !monitor_->isTapEnabled();
    // Setting the chord has already told the user; go back to the old one.
    if (refused && !(previous == chosen))
        host_.setHotkey(previous);
}

QString DictationService::axIssueText() const
{
    return issueText(trust_->issue(), strings());
}

void DictationService::setHotkeyCapturing(bool capturing)
{
    const bool changed = capturing != hotkeyCapturing_;
    hotkeyCapturing_ = capturing;
    monitor_->setSuspended(capturing);
    if (changed)
        emit hotkeyCapturingChanged();
}

QString DictationService::hotkeyText() const
{
    return host_.hotkey().displayText(context_.texts.language());
}

void DictationService::setAxTrusted(bool trusted)
{
    if (trusted == axTrusted_)
        return;
    axTrusted_ = trusted;
    emit axTrustedChanged();
}

} // namespace lodra
