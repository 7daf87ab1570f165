import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lodra

// Shown when a folder of the application's (the data folder, its records or
// sessions folder, the settings folder) belongs to another user, every user
// may write in it, a link stands in its place, or the home it is made in is
// not the user's: Lodra reads nothing from it and saves nothing there. Names
// the folder and why, what that means until it is fixed, and what fixes it,
// with the command to paste when one does. Enter, Escape and OK close it;
// the screens' "how to fix it" shows it again.
CardDialog {
    id: dialog
    objectName: "folderRefusal"
    anchors.centerIn: parent
    readonly property var t: Texts.strings
    readonly property FolderNotice notice: AppStore.folderNotice

    visible: notice.text !== ""
    width: 520
    titleObjectName: "folderRefusalTitle"
    messageObjectName: "folderRefusalMessage"
    titleText: t.folderRefusedTitle
    message: notice.text

    onClosed: notice.dismiss()

    contentItem: ColumnLayout {
        spacing: 10
        // OK is what Enter does.
        Shortcut {
            sequences: ["Return", "Enter"]
            enabled: dialog.opened
            onActivated: dialog.notice.dismiss()
        }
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
            text: dialog.notice.advice
            size: 13
            lineHeight: 1.25
            color: Theme.ink66
            wrapMode: Text.Wrap
        }
        // The command, to read or to paste into a terminal: the whole width,
        // each word kept whole (a line breaks only at a space; only a word
        // longer than a line, a very long folder name, is broken).
        Rectangle {
            id: commandBox
            objectName: "folderRefusalCommand"
            readonly property string text: dialog.notice.command
            visible: text !== ""
            Layout.fillWidth: true
            Layout.leftMargin: 22
            Layout.rightMargin: 22
            implicitHeight: words.implicitHeight + 16
            radius: 8
            color: Theme.panelGray
            border.width: 0.5
            border.color: Theme.ink16
            Flow {
                id: words
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                anchors.leftMargin: 10
                anchors.rightMargin: 10
                TextMetrics {
                    id: space
                    font.family: Theme.monoFamily
                    font.pixelSize: 13
                    text: " "
                }
                Repeater {
                    id: wordList
                    model: commandBox.text.split(" ")
                    Text {
                        required property string modelData
                        required property int index
                        text: modelData
                        // The space after a word goes with it.
                        rightPadding: index + 1 < wordList.count ? space.advanceWidth : 0
                        textFormat: Text.PlainText
                        width: Math.min(implicitWidth, words.width)
                        wrapMode: implicitWidth > words.width ? Text.WrapAnywhere : Text.NoWrap
                        font.family: Theme.monoFamily
                        font.pixelSize: 13
                        color: Theme.ink
                    }
                }
            }
        }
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
                objectName: "folderRefusalCopy"
                visible: dialog.notice.command !== ""
                label: dialog.t.folderRefusedCopyCommand
                icon: "doc.on.doc"
                onAction: dialog.notice.copyCommand()
            }
            PillButton {
                objectName: "folderRefusalOk"
                label: dialog.t.updOk
                style: "green"
                onAction: dialog.notice.dismiss()
            }
        }
    }
}
