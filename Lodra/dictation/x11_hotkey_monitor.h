#pragma once
// The global dictation hotkey on X11, on a connection of its own whose socket
// the main thread watches (no polling).
//
// A lone modifier (right Ctrl alone) is watched through XInput2 raw key
// events on the root window, which every client may select and which take
// nothing away from the focused window. A chord is taken with a passive
// XGrabKey in each Lock/NumLock combination, so its press never reaches the
// focused window; when another client already holds it, start() fails.
// The listener re-arms itself when the keyboard mapping changes, after a
// resume or unlock (logind, screensavers), and when enableTap() is called.
// Main thread only; onTrigger runs on the main thread, after the event that
// completed the hotkey has been handled.
#include "Lodra/dictation/global_hotkey_monitor.h"
#include "Lodra/dictation/hotkey_matcher.h"
#include "Lodra/dictation/posted_keys.h"
#include "Lodra/dictation/x11_keyboard.h"

#include <QByteArray>
#include <QObject>

#include <memory>
#include <optional>

class QSocketNotifier;
union _XEvent;

namespace lodra {

class SessionWakeWatch;

class X11HotkeyMonitor final : public QObject, public GlobalHotkeyMonitor {
public:
    enum class StartError { none, noDisplay, noXInput2, taken };

    // `displayName` empty: $DISPLAY. The ledger tells our own paste keys
    // from the user's.
    explicit X11HotkeyMonitor(PostedKeyLedger& ledger = PostedKeyLedger::shared(), QByteArray displayName = {});
    ~X11HotkeyMonitor() override;

    [[nodiscard]] HotkeySpec spec() const override { return spec_; }
    // Running: the grab or selection changes at once, and a hold in progress
    // is dropped.
    void setSpec(const HotkeySpec& spec) override;
    void setOnTrigger(std::function<void()> onTrigger) override { onTrigger_ = std::move(onTrigger); }
    // Suspended, a chord is ungrabbed (the hotkey recorder must see it) and
    // nothing fires; resuming grabs it again and forgets any hold.
    void setSuspended(bool suspended) override;
    [[nodiscard]] bool isSuspended() const override { return suspended_; }

    [[nodiscard]] bool hasTap() const override { return display_ != nullptr; }
    bool start() override;
    void stop() override;
    // No server round trip: whether the grab or selection is in place.
    [[nodiscard]] bool isTapEnabled() const override { return display_ && armed_; }
    // Grabs again (a chord that another client held may be free now) and
    // forgets any hold.
    void enableTap() override;

    // Why the last start() returned false.
    [[nodiscard]] StartError lastStartError() const { return startError_; }

private:
    bool arm();
    void disarm();
    void rearm();
    void scheduleRearm();
    void regrab();
    void scheduleRegrab();
    bool grabChord();
    void ungrabChord();
    void selectRawKeys(bool on);
    void readEvents();
    void handleEvent(_XEvent& event);
    void feed(const HotkeyKeyEvent& event);
    // Our paste is about to post `keys`.
    void stepAside(const std::vector<PostedKey>& keys);
    void stepBack();

    PostedKeyLedger& ledger_;
    QByteArray displayName_;
    HotkeySpec spec_ = HotkeySpec::defaultSpec();
    std::function<void()> onTrigger_;
    bool suspended_ = false;
    StartError startError_ = StartError::none;

    x11::Display* display_ = nullptr;
    unsigned long root_ = 0;
    int xiOpcode_ = 0;
    int xkbEventBase_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::unique_ptr<SessionWakeWatch> wake_;
    int ledgerObserver_ = 0;

    HotkeyMatcher matcher_;
    PostedKeyQueue ownKeys_;
    x11::ModifierMasks masks_;
    bool armed_ = false;
    bool rawSelected_ = false;
    bool rearmPending_ = false;
    bool regrabPending_ = false;
    // The chord's key code and X modifiers while it is grabbed.
    std::optional<std::pair<x11::KeyCode, unsigned>> grabbed_;
    bool steppedAside_ = false;
};

} // namespace lodra
