import QtQuick
import Lodra
import QtQuick.Layouts

// The standard capsule button: "bordered", "filled" or "green" (drawn in the
// accent blue). Never truncates its label.
Item {
    id: root
    property string label
    property string icon // empty: no symbol
    property string style: "bordered"
    property real size: 13
    signal action

    implicitWidth: row.implicitWidth + 28
    implicitHeight: row.implicitHeight + 12

    readonly property color contentColor: style === "green" ? "white" : Theme.ink

    HoverBackground {
        anchors.fill: parent
        radiusHint: 99
        idle: root.style === "green" ? Theme.accentBlue : root.style === "filled" ? Theme.ink05 : "transparent"
        hover: root.style === "green" ? Theme.accentDeep : root.style === "filled" ? Theme.ink09 : Theme.ink05
    }
    Rectangle {
        visible: root.style === "bordered"
        anchors.fill: parent
        color: "transparent"
        radius: height / 2
        border.width: 0.5
        border.color: Theme.ink16
    }
    RowLayout {
        id: row
        anchors.centerIn: parent
        spacing: 6
        Symbol {
            visible: root.icon.length > 0
            name: root.icon
            size: root.size
            weight: Font.Medium
            color: root.contentColor
        }
        UiText {
            text: root.label
            size: root.size
            weight: Font.Medium
            color: root.contentColor
            maximumLineCount: 1
        }
    }
    Clickable {
        anchors.fill: parent
        shape: "capsule"
        onClicked: root.action()
    }
}
