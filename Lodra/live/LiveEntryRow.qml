pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Lodra

// One row of the live transcript: a mark ("Mark 3 · 01:05" over a rule) or a
// final segment (leading column, then its selectable text).
Item {
    id: row
    required property string kind
    required property string time
    required property var speaker
    required property string text
    required property int n
    property bool leadingShown: true

    implicitHeight: kind === "mark" ? markRow.implicitHeight : segmentRow.implicitHeight

    RowLayout {
        id: markRow
        objectName: "markRow"
        visible: row.kind === "mark"
        width: parent.width
        spacing: 8
        Symbol {
            name: "flag"
            size: 11
            weight: Font.DemiBold
            color: Theme.accentDeep
        }
        UiText {
            text: Texts.strings.markLabel + " " + row.n + " · " + row.time
            size: 12
            weight: Font.Bold
            color: Theme.accentDeep
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.accentTint
        }
    }

    RowLayout {
        id: segmentRow
        objectName: "segmentRow"
        visible: row.kind === "segment"
        width: parent.width
        spacing: 16
        LiveLeadingColumn {
            visible: row.leadingShown
            time: row.time
            speaker: row.speaker === undefined || row.speaker === null ? 0 : row.speaker
            Layout.alignment: Qt.AlignTop
        }
        TextEdit {
            objectName: "segmentText"
            text: row.kind === "segment" ? row.text : ""
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            font.family: Theme.familyFor(text)
            font.pixelSize: 16 // 15.5, as the partial row rounds it
            color: Theme.ink
            selectionColor: Theme.accentTint
            selectedTextColor: Theme.ink
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
        }
    }
}
