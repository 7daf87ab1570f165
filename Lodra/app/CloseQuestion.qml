import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lodra

// Asked once, when the window is closed and the desktop shows no tray icon
// to come back through: keep Lodra running in the background for the
// dictation hotkey, or quit. The store remembers the answer.
CardDialog {
    id: dialog
    objectName: "closeQuestion"
    // In the middle of the window (it is made in a slot that fills it).
    anchors.centerIn: parent
    readonly property var t: Texts.strings

    visible: AppStore.closeQuestion
    width: 420
    titleObjectName: "closeQuestionTitle"
    messageObjectName: "closeQuestionMessage"
    titleText: t.closeAskTitle
    message: t.closeAskBody

    // Escape or a click on the dimmed window: nothing decided, nothing kept.
    onClosed: AppStore.dismissCloseQuestion()

    footer: Item {
        implicitHeight: buttons.implicitHeight + 40
        RowLayout {
            id: buttons
            anchors.right: parent.right
            anchors.rightMargin: 20
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 18
            spacing: 8
            PillButton {
                objectName: "closeQuitButton"
                label: dialog.t.trayQuit
                style: "bordered"
                onAction: AppStore.answerCloseQuestion(false)
            }
            PillButton {
                objectName: "closeKeepButton"
                label: dialog.t.closeKeepRunning
                style: "green"
                onAction: AppStore.answerCloseQuestion(true)
            }
        }
    }
}
