#include "Lodra/recognition/live_engine.h"

#include "Lodra/core/feedback.h"

namespace lodra {

namespace {

const QString* tableWords(const L10n& strings, LiveFailure failure)
{
    switch (failure) {
    case LiveFailure::micDenied: return &strings.toastMicDenied;
    case LiveFailure::micMissing: return &strings.toastMicMissing;
    case LiveFailure::modelMissing: return &strings.toastModelMissing;
    case LiveFailure::engine: return nullptr;
    }
    return nullptr;
}

} // namespace

QString liveErrorMessage(const L10n& strings, LiveFailure failure, const QString& text)
{
    if (const QString* words = tableWords(strings, failure))
        return *words;
    return strings.toastEngineError(text);
}

void reportLiveError(Feedback& feedback, const L10n& strings, LiveFailure failure, const QString& text)
{
    feedback.toast(liveErrorMessage(strings, failure, text));
    if (opensSoundSettings(failure))
        feedback.openSoundSettings();
}

LiveEvent liveError(LiveFailure failure, UILanguage language, const QString& words)
{
    LiveEvent event{LiveEvent::Kind::error};
    event.failure = failure;
    const QString* table = tableWords(L10n::of(language), failure);
    event.text = table ? *table : words;
    return event;
}

} // namespace lodra
