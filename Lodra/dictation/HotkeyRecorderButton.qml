import QtQuick
import Lodra

// Shows the dictation hotkey; a click records a new one (a chord, a function
// key, or a modifier pressed alone). Escape or a second click keeps the old.
Item {
    id: button
    objectName: "hotkeyRecorder"
    implicitWidth: Math.max(64, label.implicitWidth + 20)
    implicitHeight: label.implicitHeight + 6

    HotkeyRecorder {
        id: recorder
        onCapturingChanged: AppStore.dictation.hotkeyCapturing = capturing
        onCaptured: (keyCode, modifiersRaw, isModifierOnly) => AppStore.dictation.chooseDictationHotkey(keyCode, modifiersRaw, isModifierOnly)
    }
    Component.onDestruction: recorder.stopCapture()
    onVisibleChanged: if (!visible) recorder.stopCapture()

    Rectangle {
        anchors.fill: parent
        radius: 6
        color: "white"
        border.width: recorder.capturing ? 1 : 0.5
        border.color: recorder.capturing ? Theme.accentBlue : Theme.ink16
    }
    UiText {
        id: label
        anchors.centerIn: parent
        text: recorder.capturing ? Texts.strings.setDictHotkeyPrompt
                                 : AppStore.dictation.hotkeyText
        font.family: Theme.monoFamily
        size: 12
        color: recorder.capturing ? Theme.ink45 : Theme.ink
    }
    Clickable {
        anchors.fill: parent
        shape: "rounded"
        cornerRadius: 6
        onClicked: recorder.capturing ? recorder.stopCapture() : recorder.startCapture()
    }
}
