import QtQuick
import QtQuick.Layouts
import Lodra

// The text still being recognized: in the deep accent with a blue cursor at
// its end, and "Transcribing…" under it. Not selectable.
RowLayout {
    id: row
    property string time
    property int speaker // 0: none
    property string text
    property bool leadingShown: true

    spacing: 16

    LiveLeadingColumn {
        visible: row.leadingShown
        time: row.time
        speaker: row.speaker
        Layout.alignment: Qt.AlignTop
    }
    ColumnLayout {
        spacing: 6
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignTop
        UiText {
            objectName: "partialText"
            text: "<font color=\"" + Theme.accentDeep + "\">" + row.escaped(row.text)
                  + "</font><font color=\"" + Theme.accentBlue + "\">&nbsp;\u258E</font>"
            textFormat: Text.StyledText
            size: 15.5
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        UiText {
            text: Texts.strings.transcribing
            size: 11.5
            color: Theme.ink32
        }
    }

    function escaped(s) {
        return s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
    }
}
