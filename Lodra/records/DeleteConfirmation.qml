import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lodra

// Asks before a transcript is deleted: a rounded white card in the middle of
// the window over a dimmed background. Shown while the store's pendingDelete
// holds a record; deleting goes through the store, cancelling clears the
// mark.
CardDialog {
    id: dialog
    objectName: "deleteConfirmation"
    // In the middle of the window (it is made in a slot that fills it).
    anchors.centerIn: parent
    readonly property var t: Texts.strings
    readonly property var record: AppStore.records.actions.pendingDelete

    visible: !!record
    titleObjectName: "deleteTitle"
    messageObjectName: "deleteMessage"
    titleText: t.deleteConfirmTitle
    message: (record && record.title ? record.title + "\n" : "") + t.deleteConfirmBody

    onRejected: AppStore.records.actions.cancelDelete()
    onClosed: if (AppStore.records.actions.pendingDelete) AppStore.records.actions.cancelDelete()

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
                objectName: "cancelButton"
                label: dialog.t.cancelBtn
                style: "bordered"
                onAction: dialog.reject()
            }
            // The destructive button: white on the danger red.
            Rectangle {
                objectName: "deleteButton"
                implicitWidth: deleteLabel.implicitWidth + 28
                implicitHeight: deleteLabel.implicitHeight + 12
                radius: height / 2
                color: deleteArea.containsMouse ? Qt.darker(Theme.danger, 1.12) : Theme.danger
                UiText {
                    id: deleteLabel
                    anchors.centerIn: parent
                    text: dialog.t.deleteBtn
                    size: 13
                    weight: Font.Medium
                    color: "white"
                }
                MouseArea {
                    id: deleteArea
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: AppStore.records.actions.deleteRecord()
                }
            }
        }
    }
}
