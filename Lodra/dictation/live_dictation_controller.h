#pragma once
// One hotkey dictation at a time: the first press records through the shared
// live engine, the second stops it; the engine's final texts are joined,
// pasted at the cursor and reported. Main thread.
#include "Lodra/dictation/dictation_controller.h"
#include "Lodra/dictation/dictation_overlay.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <memory>

namespace lodra {

class LiveDictationController final : public QObject, public DictationController {
public:
    enum class Phase { idle, recording, transcribing };

    // A second press sooner than this after the first abandons the dictation.
    static constexpr double cancelWindowSeconds = 0.7;
    // Consecutive engine runs start at least this far apart.
    static constexpr double engineSpacingSeconds = 0.45;

    // What the controller uses of the world, replaceable by tests.
    struct Parts {
        std::unique_ptr<DictationIndicator> indicator;       // default: the floating window
        std::function<void(const QString&)> paste;            // default: PasteAtCursor
        std::function<double()> now;                          // seconds, monotonic
        std::function<void(int ms, std::function<void()>)> after; // default: a main-thread timer
    };

    explicit LiveDictationController(LiveTranscriptionEngine& engine, Parts parts = {}, QObject* parent = nullptr);
    ~LiveDictationController() override;

    void setContextProvider(ContextProvider provider) override { contextProvider_ = std::move(provider); }
    void setStyleProvider(StyleProvider provider) override { indicator_->setStyleProvider(std::move(provider)); }
    void setOnComplete(CompletionHandler handler) override { onComplete_ = std::move(handler); }
    void setOnFailure(FailureHandler handler) override { onFailure_ = std::move(handler); }
    void toggle() override;
    void cancel() override;

    [[nodiscard]] Phase phase() const { return phase_; }
    [[nodiscard]] const std::vector<DictationSegment>& segments() const { return segments_; }
    [[nodiscard]] DictationIndicator& indicator() { return *indicator_; }
    // The segment texts joined as their language joins them
    // (joinRecognizedTexts), whatever the interface language.
    [[nodiscard]] QString joinedText() const;

private:
    void start();
    void startEngine(qint64 session, const LiveEngineContext& context);
    void handleEvent(const LiveEvent& event);
    void finish();
    // Seconds from the press to where a final's text begins, within the
    // dictation (0 up to the stop).
    [[nodiscard]] double heardAt(const LiveEvent& event) const;

    LiveTranscriptionEngine& engine_;
    std::unique_ptr<DictationIndicator> indicator_;
    std::function<void(const QString&)> paste_;
    std::function<double()> now_;
    std::function<void(int, std::function<void()>)> after_;

    Phase phase_ = Phase::idle;
    ContextProvider contextProvider_;
    CompletionHandler onComplete_;
    FailureHandler onFailure_;
    std::vector<DictationSegment> segments_;
    // The first error the engine reported in this dictation.
    std::optional<LiveEvent> failure_;
    double startedAt_ = 0.0;
    std::optional<double> stoppedAt_;
    // When the engine was started, and when its audio began as its level
    // reports tell (the earliest any of them allows).
    double engineStartedAt_ = 0.0;
    std::optional<double> audioOrigin_;
    qint64 session_ = 0;
    std::optional<double> lastStopAt_;
    // Guards the engine callbacks and delayed starts against a destroyed
    // controller.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace lodra
