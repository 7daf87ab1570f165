import QtQuick
import QtQuick.Layouts
import Lodra

// While the sessions folder is not used (another user's, open to every
// user's writes, a link in its place): live sessions keep no recording and a
// crash loses them. Says so for as long as it lasts, with "how to fix it",
// which shows the start-up notice again. Not drawn while the folder is used.
// `compact`: the one-line form above a running session.
Rectangle {
    id: note
    required property LiveSession live
    property bool compact: false
    readonly property var t: Texts.strings

    visible: live.unusedSessionsFolder !== ""
    implicitHeight: visible ? row.implicitHeight + (compact ? 14 : 20) : 0
    radius: compact ? 8 : 10
    color: Theme.dangerTint

    RowLayout {
        id: row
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
        // The sentence, with "how to fix it" below it (beside it, in short).
        GridLayout {
            Layout.fillWidth: true
            columns: note.compact ? 2 : 1
            columnSpacing: 10
            rowSpacing: 3
            UiText {
                objectName: "sessionsOffText"
                Layout.fillWidth: true
                text: note.t.sessionsNotKept(note.live.unusedSessionsFolder)
                size: note.compact ? 11.5 : 13
                color: Theme.ink72
                wrapMode: Text.Wrap
            }
            UiText {
                objectName: "sessionsOffHowTo"
                Layout.alignment: Qt.AlignTop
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
                    onClicked: note.live.explainUnusedSessionsFolder()
                }
            }
        }
    }
}
