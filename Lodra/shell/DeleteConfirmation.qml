import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lodra

// Asks before a transcript is deleted. Shown while the store's
// pendingDelete holds a record; deleting goes through the store, cancelling
// clears the mark.
Dialog {
    id: dialog
    objectName: "deleteConfirmation"
    readonly property var t: AppStore.strings
    readonly property var record: AppStore.pendingDelete

    modal: true
    visible: !!record
    closePolicy: Popup.CloseOnEscape
    title: t.deleteConfirmTitle
    width: 360
    padding: 20

    onRejected: AppStore.cancelDelete()
    onClosed: if (AppStore.pendingDelete) AppStore.cancelDelete()

    contentItem: UiText {
        objectName: "deleteMessage"
        text: (dialog.record && dialog.record.title ? dialog.record.title + "\n" : "") + dialog.t.deleteConfirmBody
        size: 13
        color: Theme.ink66
        wrapMode: Text.Wrap
    }

    footer: Item {
        implicitHeight: buttons.implicitHeight + 36
        RowLayout {
            id: buttons
            anchors.right: parent.right
            anchors.rightMargin: 20
            anchors.verticalCenter: parent.verticalCenter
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
                    onClicked: AppStore.deleteRecord()
                }
            }
        }
    }
}
