#include "Lodra/dictation/x11_hotkey_monitor.h"

#include "Lodra/dictation/session_wake_watch.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>

#include <algorithm>
#include <array>

Q_LOGGING_CATEGORY(lcHotkey, "lodra.dictation.hotkey")

namespace lodra {

X11HotkeyMonitor::X11HotkeyMonitor(PostedKeyLedger& ledger, QByteArray displayName)
    : ledger_(ledger)
    , displayName_(std::move(displayName))
{
}

X11HotkeyMonitor::~X11HotkeyMonitor()
{
    stop();
}

void X11HotkeyMonitor::setSpec(const HotkeySpec& spec)
{
    spec_ = spec;
    matcher_.setSpec(spec);
    if (display_)
        rearm();
}

void X11HotkeyMonitor::setSuspended(bool suspended)
{
    if (suspended == suspended_)
        return;
    suspended_ = suspended;
    if (!display_)
        return;
    if (suspended) {
        ungrabChord();
        // A round trip: once this returns the server has dropped the grab, and
        // the chord typed next reaches the focused window.
        XSync(display_, False);
    } else {
        rearm();
    }
}

bool X11HotkeyMonitor::start()
{
    if (display_)
        return true;
    startError_ = StartError::none;
    Display* display = XOpenDisplay(displayName_.isEmpty() ? nullptr : displayName_.constData());
    if (!display) {
        startError_ = StartError::noDisplay;
        qCWarning(lcHotkey) << "[dictation] hotkey: cannot open the X display";
        return false;
    }
    int event = 0, error = 0;
    int major = 2, minor = 2;
    if (!XQueryExtension(display, "XInputExtension", &xiOpcode_, &event, &error)
        || XIQueryVersion(display, &major, &minor) != Success || major < 2 || (major == 2 && minor < 2)) {
        XCloseDisplay(display);
        startError_ = StartError::noXInput2;
        qCWarning(lcHotkey) << "[dictation] hotkey: the X server has no XInput2 2.2";
        return false;
    }
    display_ = display;
    root_ = DefaultRootWindow(display_);
    // A held chord then repeats as presses alone, without a release between.
    Bool detectable = False;
    XkbSetDetectableAutoRepeat(display_, True, &detectable);
    int xkbOpcode = 0, xkbError = 0, xkbMajor = XkbMajorVersion, xkbMinor = XkbMinorVersion;
    if (XkbQueryExtension(display_, &xkbOpcode, &xkbEventBase_, &xkbError, &xkbMajor, &xkbMinor)) {
        const unsigned mask = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
        XkbSelectEvents(display_, XkbUseCoreKbd, mask, mask);
    } else {
        xkbEventBase_ = -1;
    }

    masks_ = x11::ModifierMasks::read(display_);
    matcher_.setSpec(spec_);
    if (!arm()) {
        startError_ = StartError::taken;
        qCWarning(lcHotkey) << "[dictation] hotkey: another application holds" << spec_.displayText(UILanguage::en);
        disarm();
        XCloseDisplay(display_);
        display_ = nullptr;
        return false;
    }
    matcher_.rearm(x11::queryKeys(display_));

    notifier_ = std::make_unique<QSocketNotifier>(ConnectionNumber(display_), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { readEvents(); });
    wake_ = std::make_unique<SessionWakeWatch>();
    QObject::connect(wake_.get(), &SessionWakeWatch::woke, this, [this] { scheduleRearm(); });
    ledgerObserver_ = ledger_.addObserver({
        [this](const std::vector<PostedKey>& keys) { stepAside(keys); },
        [this] { stepBack(); },
    });
    XFlush(display_);
    // Replies waited for above may have brought events along.
    QTimer::singleShot(0, this, [this] { readEvents(); });
    return true;
}

void X11HotkeyMonitor::stop()
{
    if (!display_)
        return;
    ledger_.removeObserver(ledgerObserver_);
    ledgerObserver_ = 0;
    wake_.reset();
    notifier_.reset();
    disarm();
    XCloseDisplay(display_);
    display_ = nullptr;
    armed_ = false;
    steppedAside_ = false;
    rearmPending_ = false;
    regrabPending_ = false;
    matcher_.rearm({});
}

void X11HotkeyMonitor::enableTap()
{
    if (display_)
        rearm();
}

bool X11HotkeyMonitor::arm()
{
    disarm();
    if (spec_.isModifierOnly) {
        selectRawKeys(true);
        armed_ = true;
    } else {
        // While suspended the chord stays free for the hotkey recorder.
        armed_ = suspended_ || grabChord();
    }
    return armed_;
}

void X11HotkeyMonitor::disarm()
{
    ungrabChord();
    selectRawKeys(false);
    armed_ = false;
}

void X11HotkeyMonitor::rearm()
{

    rearmPending_ = false;
    if (!display_)
        return;
    // The old grabs go with the masks they were made with.
    const bool wasArmed = armed_;
    disarm();
    masks_ = x11::ModifierMasks::read(display_);
    // Said once, not at every retry of the store's tick.
    if (!arm() && wasArmed)
        qCWarning(lcHotkey) << "[dictation] hotkey: could not grab" << spec_.displayText(UILanguage::en) << "again";
    matcher_.rearm(x11::queryKeys(display_));
    XFlush(display_);
    QTimer::singleShot(0, this, [this] { readEvents(); });
}

void X11HotkeyMonitor::scheduleRearm()
{
    if (rearmPending_)
        return;
    rearmPending_ = true;
    QTimer::singleShot(0, this, [this] {
        if (rearmPending_)
            rearm();
    });
}

void X11HotkeyMonitor::scheduleRegrab()
{
    if (regrabPending_)
        return;
    regrabPending_ = true;
    QTimer::singleShot(0, this, [this] {
        regrabPending_ = false;
        regrab();
    });
}

void X11HotkeyMonitor::regrab()
{
    if (!display_)
        return;
    // The modifiers may have moved (Alt to Mod3, NumLock elsewhere): the grab
    // must follow. A hold in progress stays, as do the keys held.
    const x11::ModifierMasks masks = x11::ModifierMasks::read(display_);
    if (masks == masks_ && armed_)
        return;
    const bool wasArmed = armed_;
    disarm();
    masks_ = masks;
    if (!arm() && wasArmed)
        qCWarning(lcHotkey) << "[dictation] hotkey: could not grab" << spec_.displayText(UILanguage::en) << "again";
    XFlush(display_);
    QTimer::singleShot(0, this, [this] { readEvents(); });
}

bool X11HotkeyMonitor::grabChord()
{
    if (spec_.keyCode < 8 || spec_.keyCode > 255)
        return false;
    const auto key = static_cast<KeyCode>(spec_.keyCode);
    const unsigned mods = masks_.toX(spec_.modifiersRaw);
    const std::array<unsigned, 4> variants{0u, LockMask, masks_.numLock, LockMask | masks_.numLock};
    x11::ErrorTrap trap(display_);
    for (unsigned variant : variants)
        XGrabKey(display_, key, mods | variant, root_, False, GrabModeAsync, GrabModeAsync);
    if (trap.sync() != 0) {
        // BadAccess: another client holds one of the combinations. Drop the
        // ones we did get so the chord is not half-taken.
        for (unsigned variant : variants)
            XUngrabKey(display_, key, mods | variant, root_);
        return false;
    }
    grabbed_ = std::pair{key, mods};
    return true;
}

void X11HotkeyMonitor::ungrabChord()
{
    if (!grabbed_ || !display_)
        return;
    const auto [key, mods] = *grabbed_;
    for (unsigned variant : {0u, unsigned(LockMask), masks_.numLock, LockMask | masks_.numLock})
        XUngrabKey(display_, key, mods | variant, root_);
    grabbed_.reset();
}

void X11HotkeyMonitor::selectRawKeys(bool on)
{
    if (!display_ || on == rawSelected_)
        return;
    ownKeys_.clear();
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    if (on) {
        XISetMask(bits, XI_RawKeyPress);
        XISetMask(bits, XI_RawKeyRelease);
    }
    XIEventMask mask{XIAllMasterDevices, sizeof(bits), bits};
    XISelectEvents(display_, root_, &mask, 1);
    rawSelected_ = on;
}

void X11HotkeyMonitor::readEvents()
{
    // Events that Xlib already read into its queue count as well as those
    // still on the socket.
    while (display_ && XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        handleEvent(event);
    }
}

void X11HotkeyMonitor::handleEvent(_XEvent& event)
{
    if (event.type == GenericEvent && event.xcookie.extension == xiOpcode_) {
        if (!XGetEventData(display_, &event.xcookie))
            return;
        if (event.xcookie.evtype == XI_RawKeyPress || event.xcookie.evtype == XI_RawKeyRelease) {
            const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
            HotkeyKeyEvent key;
            key.keyCode = static_cast<quint8>(raw->detail);
            key.press = event.xcookie.evtype == XI_RawKeyPress;
            key.own = ownKeys_.consume(key.keyCode, key.press);
            feed(key);
        }
        XFreeEventData(display_, &event.xcookie);
        return;
    }
    switch (event.type) {
    case KeyPress:
    case KeyRelease: {
        // Only the grabbed chord, and keys typed while it is held, come here.
        HotkeyKeyEvent key;
        key.keyCode = static_cast<quint8>(event.xkey.keycode);
        key.press = event.type == KeyPress;
        key.modifiers = masks_.fromX(event.xkey.state);
        feed(key);
        return;
    }
    case MappingNotify:
        XRefreshKeyboardMapping(&event.xmapping);
        if (event.xmapping.request != MappingPointer)
            scheduleRegrab();
        return;
    default:
        break;
    }
    if (xkbEventBase_ >= 0 && event.type == xkbEventBase_) {
        const auto* xkb = reinterpret_cast<const XkbAnyEvent*>(&event);
        // A new keyboard is also announced whenever keys come from another
        // device than the last ones (a second keyboard, XTest).
        if (xkb->xkb_type == XkbNewKeyboardNotify || xkb->xkb_type == XkbMapNotify)
            scheduleRegrab();
    }
}

void X11HotkeyMonitor::feed(const HotkeyKeyEvent& event)
{
    HotkeyKeyEvent e = event;
    // Suspended or behind a lock screen: keys still move the key state, but
    // a hold is neither begun, spoilt nor completed.
    if (suspended_ || (wake_ && wake_->screenLocked()))
        e.own = true;
    if (matcher_.feed(e) != HotkeyMatcher::Verdict::fire)
        return;
    QPointer<X11HotkeyMonitor> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self && self->onTrigger_)
                self->onTrigger_();
        },
        Qt::QueuedConnection);
}

void X11HotkeyMonitor::stepAside(const std::vector<PostedKey>& keys)
{
    // Only raw key events bring our own keys back to us.
    if (rawSelected_ && display_)
        ownKeys_.add(keys);
    // A grabbed chord would catch our own paste keystroke (a Ctrl+V hotkey):
    // let it go until the keystroke has been delivered.
    if (!grabbed_ || !display_)
        return;
    const KeyCode key = grabbed_->first;
    if (std::none_of(keys.begin(), keys.end(), [key](const PostedKey& k) { return k.keyCode == key; }))
        return;
    ungrabChord();
    XSync(display_, False);
    steppedAside_ = true;
}

void X11HotkeyMonitor::stepBack()
{
    if (!steppedAside_ || !display_)
        return;
    steppedAside_ = false;
    if (!suspended_ && !spec_.isModifierOnly)
        armed_ = grabChord();
    QTimer::singleShot(0, this, [this] { readEvents(); });
}

} // namespace lodra
