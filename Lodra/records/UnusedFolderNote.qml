import QtQuick
import QtQuick.Layouts
import Lodra

// Where the history would show while the records folder (or the data
// folder) is not used: that the transcripts are neither shown nor saved,
// and "how to fix it", which shows the start-up notice again. Not drawn
// while the folder is used. `compact`: the sidebar's short line.
Rectangle {
    id: note
    required property RecordLibrary records
    property bool compact: false
    readonly property var t: Texts.strings

    visible: records.unusedFolder !== ""
    implicitHeight: visible ? column.implicitHeight + (compact ? 14 : 20) : 0
    radius: compact ? 8 : 10
    color: Theme.dangerTint

    RowLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: note.compact ? 10 : 14
        anchors.rightMargin: note.compact ? 10 : 14
        spacing: note.compact ? 7 : 10
        Symbol {
            Layout.alignment: Qt.AlignTop
            name: "exclamationmark.triangle"
            size: note.compact ? 11.5 : 13
            weight: Font.DemiBold
            color: Theme.danger
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 3
            UiText {
                objectName: "unusedFolderNoteText"
                Layout.fillWidth: true
                text: note.compact ? note.t.recentsNotSaved : note.t.recordsNotShown(note.records.unusedFolder)
                size: note.compact ? 11.5 : 13
                color: Theme.ink72
                wrapMode: Text.Wrap
            }
            UiText {
                id: howTo
                objectName: "unusedFolderHowTo"
                text: note.t.folderRefusedHowTo
                size: note.compact ? 11.5 : 13
                weight: Font.DemiBold
                color: howToHover.hovered ? Theme.accentDeep : Theme.accentBlue
                font.underline: howToHover.hovered
                HoverHandler {
                    id: howToHover
                    cursorShape: Qt.PointingHandCursor
                }
                Clickable {
                    anchors.fill: parent
                    onClicked: note.records.explainUnusedFolder()
                }
            }
        }
    }
}
