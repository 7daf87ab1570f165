import QtQuick
import Lodra

// A small coloured label in a capsule; below 11 points it uses compact
// padding.
Rectangle {
    id: root
    property alias text: label.text
    property color fg: Theme.accentInk
    property color bg: Theme.accentTint
    property real size: 11

    readonly property bool compact: size < 11
    implicitWidth: label.implicitWidth + 2 * (compact ? 8 : 10)
    implicitHeight: label.implicitHeight + 2 * (compact ? 2 : 3)
    radius: height / 2
    color: bg

    UiText {
        id: label
        anchors.centerIn: parent
        size: root.size
        weight: Font.Bold
        color: root.fg
    }
}
