import QtQuick

// The dark base of the classic indicator: a 36-point disc with a soft shadow.
Item {
    property real discOpacity: 0.78
    anchors.fill: parent

    Repeater {
        // A stepped shadow below the disc (black at 0.35, 10 points, 4 down).
        model: 5
        Rectangle {
            required property int index
            readonly property real grow: 2 + index * 2.5
            width: 36 + grow * 2
            height: width
            radius: width / 2
            x: (parent.width - width) / 2
            y: (parent.height - height) / 2 + 4
            color: Qt.rgba(0, 0, 0, 0.35 / 6 * (1 - index / 5))
        }
    }
    Rectangle {
        width: 36
        height: 36
        radius: 18
        anchors.centerIn: parent
        color: Qt.rgba(0, 0, 0, parent.discOpacity)
    }
}
