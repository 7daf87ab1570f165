#pragma once
// Hotkey dictation's controller (idle, recording, transcribing), built around
// the store's live engine. Main thread; its callbacks run on the main thread.
#include "Lodra/dictation/hotkey_spec.h"
#include "Lodra/recognition/live_engine.h"

#include <QString>

#include <functional>
#include <vector>

namespace lodra {

// One recognized piece of a dictation: its elapsed-time text (where it was
// heard, from the press) and its text.
struct DictationSegment {
    QString time;
    QString text;
};

// Destroyed on the main thread, before the engine it drives.
class DictationController {
public:
    using ContextProvider = std::function<LiveEngineContext()>;
    using StyleProvider = std::function<DictationDotStyle()>;
    // `durationSeconds`: from the press to the stop, rounded as every length
    // is (roundedSeconds); every segment's time lies within it.
    using CompletionHandler = std::function<void(const QString& text, const std::vector<DictationSegment>& segments, qint64 durationSeconds)>;
    // A dictation that recognized nothing because its engine failed: the
    // engine's first error, its failure and its words (see LiveEvent).
    using FailureHandler = std::function<void(LiveFailure failure, const QString& error)>;

    virtual ~DictationController() = default;

    virtual void setContextProvider(ContextProvider provider) = 0;
    virtual void setStyleProvider(StyleProvider provider) = 0;
    virtual void setOnComplete(CompletionHandler handler) = 0;
    virtual void setOnFailure(FailureHandler handler) = 0;
    // Starts or finishes a dictation.
    virtual void toggle() = 0;
    // Ends a running dictation at once without a result; nothing while idle.
    virtual void cancel() = 0;
};

// Stands in until hotkey dictation exists: it keeps its callbacks and never
// records anything.
class InertDictationController final : public DictationController {
public:
    void setContextProvider(ContextProvider provider) override { contextProvider = std::move(provider); }
    void setStyleProvider(StyleProvider provider) override { styleProvider = std::move(provider); }
    void setOnComplete(CompletionHandler handler) override { onComplete = std::move(handler); }
    void setOnFailure(FailureHandler handler) override { onFailure = std::move(handler); }
    void toggle() override {}
    void cancel() override {}

    ContextProvider contextProvider;
    StyleProvider styleProvider;
    CompletionHandler onComplete;
    FailureHandler onFailure;
};

} // namespace lodra
