#pragma once
// The global dictation hotkey listener. Main thread; onTrigger is called on
// the main thread.
#include "Lodra/dictation/hotkey_spec.h"

#include <functional>

namespace lodra {

class GlobalHotkeyMonitor {
public:
    virtual ~GlobalHotkeyMonitor() = default;

    [[nodiscard]] virtual HotkeySpec spec() const = 0;
    // A running listener uses the new hotkey from its next key event on.
    virtual void setSpec(const HotkeySpec& spec) = 0;
    virtual void setOnTrigger(std::function<void()> onTrigger) = 0;
    // While suspended (a new hotkey is being recorded) the hotkey does not fire.
    virtual void setSuspended(bool suspended) = 0;
    [[nodiscard]] virtual bool isSuspended() const = 0;

    // Whether a listener is installed.
    [[nodiscard]] virtual bool hasTap() const = 0;
    // Installs the listener unless one is; false when it cannot be installed.
    virtual bool start() = 0;
    virtual void stop() = 0;
    // Whether the installed listener is still receiving events, and turning it
    // back on when something switched it off.
    [[nodiscard]] virtual bool isTapEnabled() const = 0;
    virtual void enableTap() = 0;
};

// Stands in until the hotkey listener exists: it never installs anything.
class InertHotkeyMonitor final : public GlobalHotkeyMonitor {
public:
    [[nodiscard]] HotkeySpec spec() const override { return spec_; }
    void setSpec(const HotkeySpec& spec) override { spec_ = spec; }
    void setOnTrigger(std::function<void()>) override {}
    void setSuspended(bool suspended) override { suspended_ = suspended; }
    [[nodiscard]] bool isSuspended() const override { return suspended_; }
    [[nodiscard]] bool hasTap() const override { return false; }
    bool start() override { return false; }
    void stop() override {}
    [[nodiscard]] bool isTapEnabled() const override { return false; }
    void enableTap() override {}

private:
    HotkeySpec spec_ = HotkeySpec::defaultSpec();
    bool suspended_ = false;
};

} // namespace lodra
