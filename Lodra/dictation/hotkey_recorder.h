#pragma once
// Records a new dictation hotkey from this application's own key events: a
// chord, a function key, or a modifier key pressed and released alone. Left
// and right modifiers are told apart by their X key codes. While capturing,
// every key event of the application is consumed. Main thread.
#include "Lodra/dictation/hotkey_spec.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QKeyEvent;

namespace lodra {

class HotkeyRecorder : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool capturing READ capturing NOTIFY capturingChanged)

public:
    explicit HotkeyRecorder(QObject* parent = nullptr);
    ~HotkeyRecorder() override;

    [[nodiscard]] bool capturing() const { return capturing_; }
    Q_INVOKABLE void startCapture();
    Q_INVOKABLE void stopCapture();

    // One key event; returns the new hotkey when the event completes one.
    // `nativeKeyCode` is the X key code, `modifiers` the modifiers held.
    std::optional<HotkeySpec> handleKey(bool press, quint32 nativeKeyCode, int qtKey, Qt::KeyboardModifiers modifiers);

signals:
    void capturingChanged();
    // A complete new hotkey; capturing has already stopped.
    void captured(int keyCode, qulonglong modifiersRaw, bool isModifierOnly);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool capturing_ = false;
    std::optional<quint16> pendingModifier_;
};

} // namespace lodra
