#pragma once
// The update controller over our update layer (Updater): condenses what the
// layer reports into the one phase the sidebar card and the settings footer
// show, and reports the end of a check started from the footer.
//
// Every report of the layer only copies what it needs and queues the state
// change on the main thread's event loop; the changes run one at a time, in
// order. A phase is written (and announced) whenever a report says so, also
// when it equals the old one. `ready` is final: no later report leaves it.
// Main thread.
#include "Lodra/updates/update_controller.h"
#include "Lodra/updates/update_prompt.h"
#include "Lodra/updates/updater.h"

#include <QObject>

#include <optional>

namespace lodra {

class FeedUpdateController final : public UpdateController, public UpdaterDelegate {
public:
    // `feedOverride`: the address given with "-lodraFeedOverride"; it takes
    // the build's feed's place, never its checks.
    FeedUpdateController(UpdaterOptions options, std::optional<QString> feedOverride);
    ~FeedUpdateController() override;

    void setOnManualCheckResult(std::function<void(ManualCheckResult)> handler) override;
    void setOnPhaseChanged(std::function<void()> handler) override;
    void startUpdater() override;
    [[nodiscard]] Phase phase() const override { return phase_; }
    void performPrimaryAction() override;
    void checkNow() override;
    [[nodiscard]] UpdatePrompt* prompt() override { return &prompt_; }

    [[nodiscard]] bool manualCheckInFlight() const { return manualCheckInFlight_; }
    [[nodiscard]] bool hasImmediateInstall() const { return static_cast<bool>(immediateInstall_); }
    [[nodiscard]] Updater& updater() { return updater_; }

    // UpdaterDelegate: what the layer reports (public for tests that
    // report directly).
    [[nodiscard]] std::optional<QString> feedUrlString() const override { return feedOverride_; }
    [[nodiscard]] bool supportsGentleScheduledUpdateReminders() const override { return true; }
    [[nodiscard]] bool shouldHandleShowingScheduledUpdate(const AppcastItem&, bool) const override { return false; }
    void didFindValidUpdate(const AppcastItem& item) override;
    void didNotFindUpdate() override;
    void didAbortWithError(const UpdateError& error) override;
    void willHandleShowingUpdate(bool handleShowing, const AppcastItem& item, bool userInitiated) override;
    void willInstallUpdateOnQuit(const AppcastItem& item, std::function<void()> immediateInstall) override;
    void userDidMakeChoice(UpdatePrompt::Choice choice, const AppcastItem& item) override;

private:
    void post(std::function<void()> change);
    void setPhase(Phase phase);
    [[nodiscard]] bool isReady() const { return phase_.kind == Phase::Kind::ready; }
    void finishManualCheck(ManualCheckResult result);

    Phase phase_;
    std::function<void(ManualCheckResult)> onManualCheckResult_;
    bool manualCheckInFlight_ = false;
    std::function<void()> immediateInstall_;
    std::function<void()> onPhaseChanged_;
    std::optional<QString> feedOverride_;
    QObject context_;
    UpdatePrompt prompt_;
    Updater updater_;
};

} // namespace lodra
