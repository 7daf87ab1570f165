#pragma once
// Puts dictated text where the user is typing: the text goes on the clipboard
// (and stays there), and a moment later a paste keystroke is synthesized
// through XTest for the window that holds the keyboard focus. Main thread.
#include "Lodra/dictation/posted_keys.h"

#include <QByteArray>
#include <QObject>
#include <QString>

struct _XDisplay;

#include <chrono>

namespace lodra {

class PasteAtCursor final : public QObject {
public:
    // Ctrl+V; Ctrl+Shift+V in terminal emulators, where Ctrl+V types a
    // control character; Shift+Insert in xterm and rxvt, which have no
    // clipboard keystroke by default and paste the primary selection.
    enum class Keystroke { ctrlV, ctrlShiftV, shiftInsert };

    // From the clipboard write to the keystroke, so the focused application
    // sees the new clipboard owner first.
    static constexpr std::chrono::milliseconds keystrokeDelay{120};
    // How long the keystroke waits for modifiers the user still holds on a
    // real keyboard (XTest cannot release those) before it goes anyway.
    static constexpr std::chrono::milliseconds modifierWait{1000};

    // `displayName` empty: $DISPLAY. Our keys are entered in `ledger` so the
    // hotkey listener ignores them.
    explicit PasteAtCursor(PostedKeyLedger& ledger = PostedKeyLedger::shared(), QByteArray displayName = {},
                           QObject* parent = nullptr);
    ~PasteAtCursor() override;

    // Replaces the clipboard's contents with `text` and posts the keystroke
    // after keystrokeDelay. Without an X display or XTest the text is still
    // on the clipboard for the user to paste by hand; nothing is reported.
    void paste(const QString& text);
    // The keystroke alone, now.
    void postPasteKeystroke();

    // The keystroke for a window of this WM_CLASS (instance, class),
    // compared without case.
    static Keystroke keystrokeForWindowClass(const QByteArray& instance, const QByteArray& windowClass);

private:
    _XDisplay* display();
    Keystroke keystrokeForFocus();
    // Releases the modifiers held through XTest; true when none is held after.
    bool releaseHeldModifiers();
    void postWhenModifiersFree(std::chrono::steady_clock::time_point giveUpAt);
    void send(Keystroke keystroke);

    PostedKeyLedger& ledger_;
    QByteArray displayName_;
    _XDisplay* display_ = nullptr;
    bool xtest_ = false;
    QString text_;
};

} // namespace lodra
