// The hotkey listener and the paste keystroke against a real X server, with
// the user's keys typed through XTest by another client.
#include "Lodra/dictation/accessibility_trust.h"
#include "Lodra/dictation/paste_at_cursor.h"
#include "Lodra/dictation/session_wake_watch.h"
#include "Lodra/dictation/x11_hotkey_monitor.h"
#include "support/test_env.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>

// Xlib last: its macros clash with Qt's headers.
#include "x11_test_support.h"

#include <X11/XKBlib.h>

#include <gtest/gtest.h>

using namespace lodra;
using namespace lodra::test;

namespace {

// X key codes of the harness's US keyboard (evdev + 8).
constexpr unsigned lCtrl = 37, rCtrl = 105, lShift = 50, lAlt = 64, keyA = 38, keyV = 55, space = 65;
constexpr quint64 ctrl = HotkeySpec::controlBit, alt = HotkeySpec::altBit;

class X11Dictation : public ::testing::Test {
protected:
    void SetUp() override
    {
        LODRA_REQUIRE(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) && user.display(), "an X display");
        monitor.setOnTrigger([this] { ++fires; });
    }
    void TearDown() override { monitor.stop(); }

    bool startWith(const HotkeySpec& spec)
    {
        monitor.setSpec(spec);
        return monitor.start();
    }

    UserKeyboard user;
    X11HotkeyMonitor monitor;
    int fires = 0;
};

TEST_F(X11Dictation, TheTrustCheckFindsBothExtensions)
{
    EXPECT_EQ(X11AccessibilityTrust::probe(false, nullptr), GlobalInputIssue::none);
    EXPECT_EQ(X11AccessibilityTrust::probe(true, nullptr), GlobalInputIssue::wayland);
    EXPECT_EQ(X11AccessibilityTrust::probe(false, ":987654"), GlobalInputIssue::noDisplay);
}

TEST_F(X11Dictation, ALoneRightCtrlFiresOnceAndNotWithAnotherKey)
{
    ASSERT_TRUE(startWith(HotkeySpec::defaultSpec()));
    user.tap(rCtrl);
    ASSERT_TRUE(waitUntil([&] { return fires == 1; }));

    user.press(rCtrl);
    user.tap(keyA);
    user.release(rCtrl);
    user.press(lShift);
    user.tap(rCtrl);
    user.release(lShift);
    settle();
    EXPECT_EQ(fires, 1);

    user.tap(rCtrl);
    EXPECT_TRUE(waitUntil([&] { return fires == 2; }));
}

TEST_F(X11Dictation, AChordFiresOnceWhileHeldAndTheFocusedWindowNeverSeesIt)
{
    PasteTarget target;
    ASSERT_TRUE(target.focus(user.display()));
    ASSERT_TRUE(startWith({space, ctrl | alt, false}));
    // Quick auto-repeat, so holding the chord repeats it.
    XkbSetAutoRepeatRate(user.display(), XkbUseCoreKbd, 60, 20);

    user.press(lCtrl);
    user.press(lAlt);
    user.press(space);
    settle(400);
    user.release(space);
    user.release(lAlt);
    user.release(lCtrl);
    ASSERT_TRUE(waitUntil([&] { return fires == 1; }));
    settle();
    EXPECT_EQ(fires, 1);
    EXPECT_FALSE(target.keys().contains(space)) << "the chord leaked to the focused window";

    // Space alone, or with Ctrl only, is not the chord and reaches the window.
    user.tap(space);
    user.press(lCtrl);
    user.tap(space);
    user.release(lCtrl);
    EXPECT_TRUE(waitUntil([&] { return target.keys().count(space) == 2; }));
    EXPECT_EQ(fires, 1);

    XkbSetAutoRepeatRate(user.display(), XkbUseCoreKbd, 660, 40);
}

TEST_F(X11Dictation, AChordHeldByAnotherClientCannotBeStarted)
{
    Display* other = user.display();
    const unsigned mods = ControlMask | Mod1Mask;
    XGrabKey(other, space, mods, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
    XSync(other, False);
    EXPECT_FALSE(startWith({space, ctrl | alt, false}));
    EXPECT_EQ(monitor.lastStartError(), X11HotkeyMonitor::StartError::taken);
    EXPECT_FALSE(monitor.hasTap());

    XUngrabKey(other, space, mods, DefaultRootWindow(other));
    XSync(other, False);
    ASSERT_TRUE(monitor.start());
    user.press(lCtrl);
    user.press(lAlt);
    user.tap(space);
    user.release(lAlt);
    user.release(lCtrl);
    EXPECT_TRUE(waitUntil([&] { return fires == 1; }));
}

TEST_F(X11Dictation, WhileSuspendedTheChordGoesToTheWindowAndDoesNotFire)
{
    PasteTarget target;
    ASSERT_TRUE(target.focus(user.display()));
    ASSERT_TRUE(startWith({space, ctrl | alt, false}));
    monitor.setSuspended(true);
    EXPECT_TRUE(monitor.isTapEnabled());
    const auto chord = [&] {
        user.press(lCtrl);
        user.press(lAlt);
        user.tap(space);
        user.release(lAlt);
        user.release(lCtrl);
    };
    chord();
    ASSERT_TRUE(waitUntil([&] { return target.keys().contains(space); }))
        << "the chord typed while suspended never reached the focused window";
    EXPECT_EQ(fires, 0);

    monitor.setSuspended(false);
    target.clearKeys();
    chord();
    EXPECT_TRUE(waitUntil([&] { return fires == 1; })) << "the chord did not fire once resumed";
    EXPECT_FALSE(target.keys().contains(space));
}

TEST_F(X11Dictation, TheChordIsGrabbedAgainWhenAltMovesToAnotherModifier)
{
    ASSERT_TRUE(startWith({space, ctrl | alt, false}));
    // Move Alt (every key of Mod1) to Mod3, as some layouts do.
    Display* d = user.display();
    XModifierKeymap* original = XGetModifierMapping(d);
    XModifierKeymap* moved = XGetModifierMapping(d);
    for (int i = 0; i < original->max_keypermod; ++i) {
        const KeyCode code = original->modifiermap[Mod1MapIndex * original->max_keypermod + i];
        if (code == 0)
            continue;
        moved = XDeleteModifiermapEntry(moved, code, Mod1MapIndex);
        moved = XInsertModifiermapEntry(moved, code, Mod3MapIndex);
    }
    ASSERT_EQ(XSetModifierMapping(d, moved), MappingSuccess);
    XSync(d, False);
    settle(300);

    user.press(lCtrl);
    user.press(lAlt);
    user.tap(space);
    user.release(lAlt);
    user.release(lCtrl);
    EXPECT_TRUE(waitUntil([&] { return fires == 1; }));

    EXPECT_EQ(XSetModifierMapping(d, original), MappingSuccess);
    XSync(d, False);
    XFreeModifiermap(original);
    XFreeModifiermap(moved);
    settle(300);
}

TEST_F(X11Dictation, AnUnlockedScreenDropsAHoldInProgress)
{
    LODRA_REQUIRE(QDBusConnection::sessionBus().isConnected(), "a D-Bus session");
    ASSERT_TRUE(startWith(HotkeySpec::defaultSpec()));
    user.press(rCtrl);
    settle(100);
    const auto screensaver = [](bool active) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/ScreenSaver"),
                                                         QStringLiteral("org.freedesktop.ScreenSaver"),
                                                         QStringLiteral("ActiveChanged"));
        signal << active;
        QDBusConnection::sessionBus().send(signal);
    };
    // A second listener on the same bus: once it heard a signal, the
    // monitor's watch has too.
    SessionWakeWatch heard;
    // Locked: the lock screen's keys never fire.
    screensaver(true);
    ASSERT_TRUE(waitUntil([&] { return heard.screenLocked(); })) << "the lock signal never arrived";
    settle(200);
    user.release(rCtrl);
    user.tap(rCtrl);
    settle(100);
    EXPECT_EQ(fires, 0);

    user.press(rCtrl);
    settle(100);
    screensaver(false);
    ASSERT_TRUE(waitUntil([&] { return !heard.screenLocked(); })) << "the unlock signal never arrived";
    settle(200);
    user.release(rCtrl);
    settle(100);
    EXPECT_EQ(fires, 0) << "a hold from before the unlock completed";

    user.tap(rCtrl);
    EXPECT_TRUE(waitUntil([&] { return fires == 1; }));
}

TEST_F(X11Dictation, PastedMixedTextArrivesIntactWhileShiftIsHeld)
{
    PasteTarget target;
    ASSERT_TRUE(target.focus(user.display()));
    PasteAtCursor paste;
    const QString text = QStringLiteral("Hello 世界，dictation 测试 ok! ✓");
    user.press(lShift);
    paste.paste(text);
    EXPECT_TRUE(waitUntil([&] { return target.text() == text; })) << target.text().toStdString();
    user.release(lShift);
    // The text stays on the clipboard, and we keep serving it.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text);
}

TEST_F(X11Dictation, OurOwnPasteNeverTriggersACtrlVHotkeyButTheUsersDoes)
{
    PasteTarget target;
    ASSERT_TRUE(target.focus(user.display()));
    PasteAtCursor paste;
    ASSERT_TRUE(startWith({keyV, ctrl, false}));

    paste.paste(QStringLiteral("first"));
    ASSERT_TRUE(waitUntil([&] { return target.text() == QStringLiteral("first"); }))
        << "the grab caught our own paste";
    settle();
    EXPECT_EQ(fires, 0);

    user.press(lCtrl);
    user.tap(keyV);
    user.release(lCtrl);
    EXPECT_TRUE(waitUntil([&] { return fires == 1; }));
    settle();
    EXPECT_EQ(target.text(), QStringLiteral("first")) << "the user's hotkey pasted";

    // A lone right Ctrl held while we paste: the paste releases it first,
    // and that release of ours must not complete the hold.
    monitor.stop();
    ASSERT_TRUE(startWith(HotkeySpec::defaultSpec()));
    user.press(rCtrl);
    settle(50);
    paste.paste(QStringLiteral("second"));
    ASSERT_TRUE(waitUntil([&] { return target.text() == QStringLiteral("firstsecond"); }));
    settle();
    EXPECT_EQ(fires, 1) << "our own release of the held hotkey fired it";
    user.tap(rCtrl);
    EXPECT_TRUE(waitUntil([&] { return fires == 2; }));
}

} // namespace
