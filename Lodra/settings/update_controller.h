#pragma once
// Software updates, as the store sees them. Main thread.
#include <functional>

namespace lodra {

class UpdateController {
public:
    enum class ManualCheckResult { upToDate, failed };
    virtual ~UpdateController() = default;

    // Called after a check that the user started.
    virtual void setOnManualCheckResult(std::function<void(ManualCheckResult)> handler) = 0;
    // Starts the updater; nothing is checked before this.
    virtual void startUpdater() = 0;
};

// Stands in until updates exist: it never checks anything.
class InertUpdateController final : public UpdateController {
public:
    void setOnManualCheckResult(std::function<void(ManualCheckResult)> handler) override { onManualCheckResult = std::move(handler); }
    void startUpdater() override { started = true; }

    std::function<void(ManualCheckResult)> onManualCheckResult;
    bool started = false;
};

} // namespace lodra
