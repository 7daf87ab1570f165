import QtQuick
import QtQuick.Layouts
import Lodra

// The 118-point column in front of a segment: its time (monospaced digits)
// and its speaker tag, each when shown.
Item {
    id: column
    property string time
    property int speaker // 0: none
    property bool showTime: AppStore.live.showTimestamps
    property bool showSpeaker: AppStore.live.speakerLabels

    implicitWidth: 118
    implicitHeight: row.implicitHeight + 2

    RowLayout {
        id: row
        y: 2
        width: parent.width
        spacing: 8
        UiText {
            visible: column.showTime
            text: column.time
            size: 12
            color: Theme.ink32
            font.family: Theme.monoFamily
            Layout.alignment: Qt.AlignBaseline
        }
        Rectangle {
            objectName: "speakerTag"
            readonly property var colors: Theme.speakerColors(column.speaker)
            visible: column.showSpeaker && column.speaker > 0
            implicitWidth: tag.implicitWidth + 14
            implicitHeight: tag.implicitHeight + 4
            radius: 6
            color: colors.background
            Layout.alignment: Qt.AlignBaseline
            baselineOffset: tag.y + tag.baselineOffset
            UiText {
                id: tag
                anchors.centerIn: parent
                text: Texts.strings.spName(column.speaker)
                size: 11.5
                weight: Font.Bold
                color: parent.colors.foreground
            }
        }
        Item {
            Layout.fillWidth: true
        }
    }
}
