#include "Lodra/dictation/hotkey_recorder.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace lodra {

namespace {

quint64 chordBits(Qt::KeyboardModifiers modifiers)
{
    quint64 bits = 0;
    if (modifiers & Qt::ControlModifier)
        bits |= HotkeySpec::controlBit;
    if (modifiers & Qt::ShiftModifier)
        bits |= HotkeySpec::shiftBit;
    if (modifiers & Qt::AltModifier)
        bits |= HotkeySpec::altBit;
    if (modifiers & Qt::MetaModifier)
        bits |= HotkeySpec::superBit;
    return bits;
}

// The Qt modifier a lone-modifier key itself sets.
Qt::KeyboardModifiers ownModifier(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Control: return Qt::ControlModifier;
    case Qt::Key_Shift: return Qt::ShiftModifier;
    case Qt::Key_Alt:
    case Qt::Key_AltGr: return Qt::AltModifier;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R: return Qt::MetaModifier;
    default: return Qt::NoModifier;
    }
}

} // namespace

HotkeyRecorder::HotkeyRecorder(QObject* parent)
    : QObject(parent)
{
}

HotkeyRecorder::~HotkeyRecorder()
{
    stopCapture();
}

void HotkeyRecorder::startCapture()
{
    pendingModifier_.reset();
    if (capturing_)
        return;
    capturing_ = true;
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
    emit capturingChanged();
}

void HotkeyRecorder::stopCapture()
{
    pendingModifier_.reset();
    if (!capturing_)
        return;
    capturing_ = false;
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    emit capturingChanged();
}

std::optional<HotkeySpec> HotkeyRecorder::handleKey(bool press, quint32 nativeKeyCode, int qtKey,
                                                    Qt::KeyboardModifiers modifiers)
{
    const auto keyCode = static_cast<quint16>(nativeKeyCode);
    if (HotkeySpec::isLoneModifierKey(keyCode)) {
        if (press) {
            // Alone when no other modifier is held with it.
            const bool alone = chordBits(modifiers & ~ownModifier(qtKey)) == 0;
            pendingModifier_ = alone ? std::optional<quint16>(keyCode) : std::nullopt;
            return std::nullopt;
        }
        if (pendingModifier_ == keyCode) {
            pendingModifier_.reset();
            return HotkeySpec{keyCode, 0, true};
        }
        pendingModifier_.reset();
        return std::nullopt;
    }
    if (!press)
        return std::nullopt;
    pendingModifier_.reset();
    const quint64 bits = chordBits(modifiers);
    if (qtKey == Qt::Key_Escape && bits == 0) {
        stopCapture();
        return std::nullopt;
    }
    const bool functionKey = qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12;
    // Other modifiers (Caps Lock, Num Lock, AltGr's level) never start a chord.
    if (ownModifier(qtKey) != Qt::NoModifier || qtKey == Qt::Key_CapsLock || keyCode == 0)
        return std::nullopt;
    if (bits == 0 && !functionKey)
        return std::nullopt;
    return HotkeySpec{keyCode, bits, false};
}

bool HotkeyRecorder::eventFilter(QObject* watched, QEvent* event)
{
    if (!capturing_)
        return QObject::eventFilter(watched, event);
    const QEvent::Type type = event->type();
    if (type == QEvent::ShortcutOverride)
        return true;
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // Each key event reaches the filter once per receiver up the chain: the
    // window's copy is the one to read.
    if (!watched->isWindowType())
        return true;
    if (key->isAutoRepeat())
        return true;
    if (const auto spec = handleKey(type == QEvent::KeyPress, key->nativeScanCode(), key->key(), key->modifiers())) {
        stopCapture();
        emit captured(spec->keyCode, spec->modifiersRaw, spec->isModifierOnly);
    }
    return true;
}

} // namespace lodra
