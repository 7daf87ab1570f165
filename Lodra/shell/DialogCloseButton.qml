import QtQuick
import Lodra

// The round close button of dialogs.
Item {
    id: root
    signal action

    implicitWidth: 24
    implicitHeight: 24

    HoverBackground {
        anchors.fill: parent
        idle: "transparent"
        hover: Theme.ink05
        radiusHint: 12
    }
    Symbol {
        anchors.centerIn: parent
        name: "xmark"
        size: 13
        weight: Font.Medium
        color: Theme.ink32
    }
    Clickable {
        objectName: "clickArea"
        anchors.fill: parent
        shape: "circle"
        onClicked: root.action()
    }
}
