import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lodra

// Asks before a transcript is deleted: a rounded white card in the middle of
// the window over a dimmed background. Shown while the store's pendingDelete
// holds a record; deleting goes through the store, cancelling clears the
// mark.
Dialog {
    id: dialog
    objectName: "deleteConfirmation"
    readonly property var t: AppStore.strings
    readonly property var record: AppStore.pendingDelete

    modal: true
    visible: !!record
    closePolicy: Popup.CloseOnEscape
    width: 380
    padding: 0
    topPadding: 0
    bottomPadding: 0

    onRejected: AppStore.cancelDelete()
    onClosed: if (AppStore.pendingDelete) AppStore.cancelDelete()

    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.18)
    }

    background: Item {
        SoftShadow {
            anchors.fill: card
            radius: card.radius
            blur: 24
            offsetY: 10
            strength: 0.2
        }
        Rectangle {
            id: card
            anchors.fill: parent
            radius: 14
            color: "white"
            border.width: 0.5
            border.color: Theme.ink16
        }
    }

    header: Item {
        implicitHeight: titleText.implicitHeight + 24
        UiText {
            id: titleText
            objectName: "deleteTitle"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.leftMargin: 22
            anchors.rightMargin: 22
            text: dialog.t.deleteConfirmTitle
            size: 15
            weight: Font.Bold
            wrapMode: Text.Wrap
        }
    }

    contentItem: UiText {
        objectName: "deleteMessage"
        leftPadding: 22
        rightPadding: 22
        topPadding: 8
        text: (dialog.record && dialog.record.title ? dialog.record.title + "\n" : "") + dialog.t.deleteConfirmBody
        size: 13
        lineHeight: 1.25
        color: Theme.ink66
        wrapMode: Text.Wrap
    }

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
                    onClicked: AppStore.deleteRecord()
                }
            }
        }
    }
}
