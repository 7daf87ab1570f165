import QtQuick
import Lodra
import QtQuick.Layouts

// A capsule button with a symbol, a label and an optional down-chevron.
// Above 32 points high it uses its large sizes.
Item {
    id: root
    property string icon
    property string label
    property bool showsChevron
    property real chipHeight: 32
    signal action

    readonly property bool large: chipHeight > 32
    implicitWidth: row.implicitWidth + 2 * (large ? 14 : 12)
    implicitHeight: chipHeight

    HoverBackground {
        anchors.fill: parent
        idle: "white"
        hover: Theme.ink05
        radiusHint: root.chipHeight / 2
    }
    Rectangle {
        anchors.fill: parent
        color: "transparent"
        radius: height / 2
        border.width: 1
        border.color: Theme.ink16
    }
    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: root.large ? 14 : 12
        anchors.rightMargin: root.large ? 14 : 12
        spacing: 7
        Symbol {
            name: root.icon
            size: root.large ? 13 : 11
            weight: Font.Medium
            color: Theme.ink55
        }
        UiText {
            text: root.label
            size: root.large ? 13 : 12
            weight: Font.DemiBold
            color: Theme.ink66
            elide: Text.ElideRight
            maximumLineCount: 1
            Layout.fillWidth: true
            Layout.minimumWidth: 0
        }
        Symbol {
            visible: root.showsChevron
            name: "chevron.down"
            size: root.large ? 11 : 9
            weight: Font.DemiBold
            color: Theme.ink55
        }
    }
    Clickable {
        anchors.fill: parent
        shape: "capsule"
        onClicked: root.action()
    }
}
