import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lodra

// Shown at start-up when the application's data folder (or its records or
// sessions folder) belongs to another user, every user may write in it, or
// a link stands in its place: Lodra reads nothing from it and saves nothing
// there. Names the folder and why, what that means until it is fixed, and
// what fixes it, with the command to paste when one does. The screens'
// "how to fix it" shows it again.
CardDialog {
    id: dialog
    objectName: "folderRefusal"
    anchors.centerIn: parent
    readonly property var t: Texts.strings

    visible: AppStore.folderRefusal !== ""
    width: 500
    titleObjectName: "folderRefusalTitle"
    messageObjectName: "folderRefusalMessage"
    titleText: t.folderRefusedTitle
    message: AppStore.folderRefusal

    onClosed: AppStore.dismissFolderRefusal()

    contentItem: ColumnLayout {
        spacing: 10
        UiText {
            objectName: "folderRefusalMessage"
            Layout.fillWidth: true
            Layout.leftMargin: 22
            Layout.rightMargin: 22
            Layout.topMargin: 8
            text: dialog.message
            size: 13
            weight: Font.Medium
            lineHeight: 1.25
            color: Theme.ink
            wrapMode: Text.Wrap
        }
        UiText {
            objectName: "folderRefusalAdvice"
            Layout.fillWidth: true
            Layout.leftMargin: 22
            Layout.rightMargin: 22
            text: AppStore.folderRefusalAdvice
            size: 13
            lineHeight: 1.25
            color: Theme.ink66
            wrapMode: Text.Wrap
        }
        // The command, to read or to paste into a terminal.
        RowLayout {
            visible: AppStore.folderRefusalCommand !== ""
            Layout.fillWidth: true
            Layout.leftMargin: 22
            Layout.rightMargin: 22
            spacing: 8
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: command.implicitHeight + 16
                radius: 8
                color: Theme.panelGray
                border.width: 0.5
                border.color: Theme.ink16
                TextEdit {
                    id: command
                    objectName: "folderRefusalCommand"
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.leftMargin: 10
                    anchors.rightMargin: 10
                    text: AppStore.folderRefusalCommand
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.WrapAnywhere
                    font.family: Theme.monoFamily
                    font.pixelSize: 13
                    color: Theme.ink
                }
            }
            PillButton {
                objectName: "folderRefusalCopy"
                label: dialog.t.folderRefusedCopyCommand
                icon: "doc.on.doc"
                onAction: AppStore.copyFolderRefusalCommand()
            }
        }
    }

    footer: Item {
        implicitHeight: okButton.implicitHeight + 40
        PillButton {
            id: okButton
            objectName: "folderRefusalOk"
            anchors.right: parent.right
            anchors.rightMargin: 20
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 18
            label: dialog.t.updOk
            style: "green"
            onAction: AppStore.dismissFolderRefusal()
        }
    }
}
