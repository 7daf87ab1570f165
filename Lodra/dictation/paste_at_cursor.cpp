#include "Lodra/dictation/paste_at_cursor.h"

#include "Lodra/dictation/x11_keyboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QTimer>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <iterator>
#include <string_view>

Q_LOGGING_CATEGORY(lcPaste, "lodra.dictation.paste")

namespace lodra {
namespace {

// WM_CLASS instance or class names of terminal emulators that paste the
// clipboard on Ctrl+Shift+V.
constexpr std::string_view ctrlShiftVTerminals[]{
    "gnome-terminal", "gnome-terminal-server", "org.gnome.terminal", "kgx", "org.gnome.console",
    "ptyxis", "org.gnome.ptyxis", "konsole", "org.kde.konsole", "yakuake", "xfce4-terminal",
    "mate-terminal", "lxterminal", "qterminal", "terminator", "tilix", "com.gexperts.tilix",
    "alacritty", "kitty", "wezterm", "org.wezfurlong.wezterm", "foot", "footclient", "st",
    "st-256color", "terminology", "sakura", "guake", "tilda", "deepin-terminal",
    "io.elementary.terminal", "cool-retro-term", "roxterm", "com.raggesilver.blackbox",
    "blackbox", "contour", "ghostty", "com.mitchellh.ghostty", "tabby", "hyper",
    "x-terminal-emulator", "termite",
};
// Terminals whose only default paste is Shift+Insert (primary selection).
constexpr std::string_view shiftInsertTerminals[]{
    "xterm", "uxterm", "urxvt", "rxvt", "urxvt-unicode", "rxvt-unicode", "aterm", "eterm",
};

template <std::size_t N>
bool listed(const std::string_view (&names)[N], const QByteArray& lowered)
{
    const std::string_view name(lowered.constData(), static_cast<std::size_t>(lowered.size()));
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

} // namespace

PasteAtCursor::PasteAtCursor(PostedKeyLedger& ledger, QByteArray displayName, QObject* parent)
    : QObject(parent)
    , ledger_(ledger)
    , displayName_(std::move(displayName))
{
}

PasteAtCursor::~PasteAtCursor()
{
    if (display_)
        XCloseDisplay(display_);
}

void PasteAtCursor::paste(const QString& text)
{
    text_ = text;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
    // A coarse timer may run 5% (6 ms) late.
    QTimer::singleShot(keystrokeDelay, Qt::PreciseTimer, this, [this] { postPasteKeystroke(); });
}

PasteAtCursor::Keystroke PasteAtCursor::keystrokeForWindowClass(const QByteArray& instance, const QByteArray& windowClass)
{
    for (const QByteArray& name : {instance.toLower(), windowClass.toLower()}) {
        if (listed(ctrlShiftVTerminals, name))
            return Keystroke::ctrlShiftV;
        if (listed(shiftInsertTerminals, name))
            return Keystroke::shiftInsert;
    }
    return Keystroke::ctrlV;
}

Display* PasteAtCursor::display()
{
    if (display_)
        return xtest_ ? display_ : nullptr;
    display_ = XOpenDisplay(displayName_.isEmpty() ? nullptr : displayName_.constData());
    if (!display_) {
        qCWarning(lcPaste) << "[dictation] paste: cannot open the X display; the text is on the clipboard";
        return nullptr;
    }
    int event = 0, error = 0, major = 0, minor = 0;
    xtest_ = XTestQueryExtension(display_, &event, &error, &major, &minor);
    if (!xtest_)
        qCWarning(lcPaste) << "[dictation] paste: the X server has no XTest; the text is on the clipboard";
    return xtest_ ? display_ : nullptr;
}

void PasteAtCursor::postPasteKeystroke()
{
    if (!display())
        return;
    postWhenModifiersFree(std::chrono::steady_clock::now() + modifierWait);
}

void PasteAtCursor::postWhenModifiersFree(std::chrono::steady_clock::time_point giveUpAt)
{
    if (!display())
        return;
    if (!releaseHeldModifiers() && std::chrono::steady_clock::now() < giveUpAt) {
        // Held on a real keyboard: the text goes in once the user lets go.
        QTimer::singleShot(std::chrono::milliseconds(10), this, [this, giveUpAt] { postWhenModifiersFree(giveUpAt); });
        return;
    }
    send(keystrokeForFocus());
}

bool PasteAtCursor::releaseHeldModifiers()
{
    const HotkeyMatcher::KeySet held = x11::queryKeys(display_) & x11::modifierKeyCodes(display_);
    if (held.none())
        return true;
    std::vector<PostedKey> releases;
    for (int code = 8; code < 256; ++code) {
        if (held.test(code))
            releases.push_back({static_cast<quint8>(code), false});
    }
    ledger_.willPost(releases);
    for (const PostedKey& key : releases)
        XTestFakeKeyEvent(display_, key.keyCode, False, CurrentTime);
    XSync(display_, False);
    ledger_.didPost();
    return (x11::queryKeys(display_) & x11::modifierKeyCodes(display_)).none();
}

PasteAtCursor::Keystroke PasteAtCursor::keystrokeForFocus()
{
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    const Window root = DefaultRootWindow(display_);
    // The focus may sit on a child of the window that carries WM_CLASS.
    x11::ErrorTrap trap(display_); // the window may go away while we look
    Window window = focus;
    for (int depth = 0; depth < 32 && window != None && window != PointerRoot && window != root; ++depth) {
        XClassHint hint{};
        if (XGetClassHint(display_, window, &hint)) {
            const QByteArray instance(hint.res_name ? hint.res_name : "");
            const QByteArray windowClass(hint.res_class ? hint.res_class : "");
            XFree(hint.res_name);
            XFree(hint.res_class);
            return keystrokeForWindowClass(instance, windowClass);
        }
        Window rootReturn = None, parent = None;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display_, window, &rootReturn, &parent, &children, &count))
            break;
        if (children)
            XFree(children);
        window = parent;
    }
    return Keystroke::ctrlV;
}

void PasteAtCursor::send(Keystroke keystroke)
{
    const KeyCode control = x11::keyCodeFor(display_, XK_Control_L);
    const KeyCode shift = x11::keyCodeFor(display_, XK_Shift_L);
    KeyCode key = 0;
    if (keystroke == Keystroke::shiftInsert) {
        key = x11::keyCodeFor(display_, XK_Insert);
        // These terminals paste the primary selection.
        if (QGuiApplication::clipboard()->supportsSelection())
            QGuiApplication::clipboard()->setText(text_, QClipboard::Selection);
    } else {
        key = x11::keyCodeFor(display_, XK_v);
        if (key == 0)
            key = 55; // the V key of a US keyboard
    }
    std::vector<PostedKey> sequence;
    const auto add = [&](KeyCode code, bool press) {
        if (code != 0)
            sequence.push_back({static_cast<quint8>(code), press});
    };
    const bool withControl = keystroke != Keystroke::shiftInsert;
    const bool withShift = keystroke != Keystroke::ctrlV;
    if (withControl)
        add(control, true);
    if (withShift)
        add(shift, true);
    add(key, true);
    add(key, false);
    if (withShift)
        add(shift, false);
    if (withControl)
        add(control, false);

    ledger_.willPost(sequence);
    for (const PostedKey& k : sequence)
        XTestFakeKeyEvent(display_, k.keyCode, k.press ? True : False, CurrentTime);
    XSync(display_, False);
    ledger_.didPost();
}

} // namespace lodra
