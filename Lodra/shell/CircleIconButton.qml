import QtQuick
import Lodra
import QtQuick.Controls

// A round, outlined symbol button with a tooltip.
Item {
    id: root
    property string icon
    property real diameter: 32
    property string help
    signal action

    implicitWidth: diameter
    implicitHeight: diameter

    HoverBackground {
        id: hoverBackground
        anchors.fill: parent
        idle: "white"
        hover: Theme.ink05
        radiusHint: root.diameter / 2
    }
    Rectangle {
        anchors.fill: parent
        color: "transparent"
        radius: width / 2
        border.width: 1
        border.color: Theme.ink16
    }
    Symbol {
        anchors.centerIn: parent
        name: root.icon
        size: 15
        weight: Font.DemiBold
        color: Theme.ink
    }
    Clickable {
        anchors.fill: parent
        shape: "circle"
        onClicked: root.action()
    }
    // A tooltip of its own rather than the attached one: the attached
    // tooltip keeps the text it had when the pointer came in until it shows,
    // so a button that changes under a click (Pause becoming Resume) would
    // show its old name.
    ToolTip {
        objectName: "buttonTip"
        parent: root
        visible: root.help.length > 0 && hoverBackground.hovering
        delay: 600
        text: root.help
    }
}
