#pragma once
// Software updates, as the store and the sidebar's update card see them.
// Main thread.
#include <QString>

#include <functional>

namespace lodra {

class UpdatePrompt;

class UpdateController {
public:
    // notSetUp: this build has no update feed or key, so nothing was asked.
    enum class ManualCheckResult { upToDate, failed, notSetUp };

    // What there is to report: nothing, a version on offer, one being
    // downloaded, or one ready to install.
    struct Phase {
        enum class Kind { idle, available, downloading, ready };
        Kind kind = Kind::idle;
        QString version;
        bool operator==(const Phase&) const = default;
    };

    virtual ~UpdateController() = default;

    // Called after a check that the user started.
    virtual void setOnManualCheckResult(std::function<void(ManualCheckResult)> handler) = 0;
    // Called whenever `phase()` changes.
    virtual void setOnPhaseChanged(std::function<void()> handler) = 0;
    // Starts the updater; nothing is checked before this.
    virtual void startUpdater() = 0;

    [[nodiscard]] virtual Phase phase() const = 0;
    // The card's one action: check (available), install (ready), nothing
    // while downloading.
    virtual void performPrimaryAction() = 0;
    // The settings footer's button: a background check while idle (its end
    // is reported to the manual-check handler), else the primary action.
    virtual void checkNow() = 0;
    // The in-app update window's state; none when updates are inert.
    [[nodiscard]] virtual UpdatePrompt* prompt() { return nullptr; }
};

// Stands in until updates exist: it never checks anything and stays idle.
class InertUpdateController final : public UpdateController {
public:
    void setOnManualCheckResult(std::function<void(ManualCheckResult)> handler) override { onManualCheckResult = std::move(handler); }
    void setOnPhaseChanged(std::function<void()> handler) override { onPhaseChanged = std::move(handler); }
    void startUpdater() override { started = true; }
    [[nodiscard]] Phase phase() const override { return currentPhase; }
    void performPrimaryAction() override { ++primaryActions; }
    void checkNow() override { ++checks; }

    // For tests: sets the phase and reports the change.
    void setPhase(Phase phase)
    {
        currentPhase = std::move(phase);
        if (onPhaseChanged)
            onPhaseChanged();
    }

    std::function<void(ManualCheckResult)> onManualCheckResult;
    std::function<void()> onPhaseChanged;
    Phase currentPhase;
    bool started = false;
    int primaryActions = 0;
    int checks = 0;
};

} // namespace lodra
