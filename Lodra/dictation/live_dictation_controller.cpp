#include "Lodra/dictation/live_dictation_controller.h"

#include "Lodra/dictation/paste_at_cursor.h"
#include "Lodra/core/recognized_text.h"
#include "Lodra/records/elapsed_time.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

namespace lodra {

LiveDictationController::LiveDictationController(LiveTranscriptionEngine& engine, Parts parts, QObject* parent)
    : QObject(parent)
    , engine_(engine)
    , indicator_(std::move(parts.indicator))
    , paste_(std::move(parts.paste))
    , now_(std::move(parts.now))
    , after_(std::move(parts.after))
{
    if (!indicator_)
        indicator_ = std::make_unique<DictationOverlayController>();
    if (!paste_) {
        auto* paster = new PasteAtCursor(PostedKeyLedger::shared(), {}, this);
        paste_ = [paster](const QString& text) { paster->paste(text); };
    }
    if (!now_) {
        now_ = [] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        };
    }
    if (!after_) {
        after_ = [this](int ms, std::function<void()> task) { QTimer::singleShot(ms, this, std::move(task)); };
    }
}

LiveDictationController::~LiveDictationController()
{
    *alive_ = false;
}

void LiveDictationController::toggle()
{
    switch (phase_) {
    case Phase::idle:
        start();
        return;
    case Phase::recording: {
        if (now_() - startedAt_ < cancelWindowSeconds) {
            cancel();
            return;
        }
        phase_ = Phase::transcribing;
        stoppedAt_ = now_();
        indicator_->show(IndicatorPhase::thinking);
        engine_.stop();
        return;
    }
    case Phase::transcribing:
        return;
    }
}

void LiveDictationController::start()
{
    if (!contextProvider_)
        return;
    const LiveEngineContext context = contextProvider_();
    // Linux has no per-application microphone permission to check here: the
    // engine reports an input it cannot open as an error, which ends the
    // dictation as an empty one.
    const qint64 session = ++session_;
    segments_.clear();
    failure_.reset();
    startedAt_ = now_();
    stoppedAt_.reset();
    phase_ = Phase::recording;
    indicator_->show(IndicatorPhase::recording);

    const double wait = lastStopAt_ ? engineSpacingSeconds - (now_() - *lastStopAt_) : 0.0;
    if (wait <= 0.0) {
        startEngine(session, context);
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    after_(static_cast<int>(std::ceil(wait * 1000.0)), [this, alive, session, context] {
        const auto guard = alive.lock();
        if (!guard || !*guard || session_ != session || phase_ != Phase::recording)
            return;
        startEngine(session, context);
    });
}

void LiveDictationController::startEngine(qint64 session, const LiveEngineContext& context)
{
    engineStartedAt_ = now_();
    audioOrigin_.reset();
    std::weak_ptr<bool> alive = alive_;
    engine_.start(context, [this, alive, session](const LiveEvent& event) {
        const auto guard = alive.lock();
        if (!guard || !*guard || session_ != session)
            return;
        handleEvent(event);
    });
}

void LiveDictationController::handleEvent(const LiveEvent& event)
{
    switch (event.kind) {
    case LiveEvent::Kind::partial:
        return;
    case LiveEvent::Kind::error:
        // The dictation goes on until the engine finishes; the error is the
        // reason given if nothing was recognized by then.
        if (!failure_)
            failure_ = event;
        return;
    case LiveEvent::Kind::final: {
        const QString text = event.text.trimmed();
        if (text.isEmpty())
            return;
        segments_.push_back({elapsedLabel(heardAt(event)), text});
        return;
    }
    case LiveEvent::Kind::level:
        if (event.audioSeconds) {
            // The audio so far was all captured by now: its first sample came
            // no later than this, and no sooner than the engine started.
            const double origin = std::max(engineStartedAt_, now_() - *event.audioSeconds);
            audioOrigin_ = std::min(audioOrigin_.value_or(origin), origin);
        }
        if (phase_ == Phase::recording)
            indicator_->setLevel(event.level);
        return;
    case LiveEvent::Kind::finished:
        finish();
        return;
    case LiveEvent::Kind::diskTrouble:
    case LiveEvent::Kind::diskRecovered:
        return; // a dictation records nothing to disk
    }
}

void LiveDictationController::finish()
{
    const double seconds = stoppedAt_.value_or(now_()) - startedAt_;
    const qint64 duration = roundedSeconds(seconds);
    phase_ = Phase::idle;
    lastStopAt_ = now_();
    const QString text = joinedText();
    if (!text.isEmpty()) {
        paste_(text);
        indicator_->flash(IndicatorPhase::success);
        if (onComplete_)
            onComplete_(text, segments_, duration);
        return;
    }
    if (failure_) {
        // However short: the user pressed the hotkey and deserves to know
        // why nothing came.
        indicator_->flash(IndicatorPhase::failure);
        if (onFailure_)
            onFailure_(failure_->failure, failure_->text);
        return;
    }
    // Two whole seconds or more of nothing is worth a word; less ends
    // silently.
    if (seconds >= 2.0)
        indicator_->flash(IndicatorPhase::failure);
    else
        indicator_->hideNow();
}

double LiveDictationController::heardAt(const LiveEvent& event) const
{
    // The dictation ends where the stop was asked for (or now, while the
    // engine runs): the engine may still deliver what it heard before then.
    const double end = stoppedAt_.value_or(now_()) - startedAt_;
    // Where the recognizer heard the text begin, on the engine's audio
    // clock, which starts with its first sample: after the press, by the
    // wait between engine runs and the opening of the microphone. An engine
    // without that clock gives no start: the text's arrival stands in.
    double at = now_() - startedAt_;
    if (event.start)
        at = audioOrigin_.value_or(engineStartedAt_) - startedAt_ + *event.start;
    return std::clamp(at, 0.0, std::max(end, 0.0));
}

QString LiveDictationController::joinedText() const
{
    QStringList texts;
    texts.reserve(static_cast<qsizetype>(segments_.size()));
    for (const auto& segment : segments_)
        texts.append(segment.text);
    return joinRecognizedTexts(texts);
}

void LiveDictationController::cancel()
{
    if (phase_ == Phase::idle)
        return;
    ++session_;
    phase_ = Phase::idle;
    engine_.stop();
    lastStopAt_ = now_();
    indicator_->hideNow();
}

} // namespace lodra
