import QtQuick
import Lodra

// The dark capsule that shows a transient message.
Item {
    id: root
    property string message
    property real maximumWidth: 560

    implicitWidth: Math.min(label.implicitWidth, maximumWidth - 36) + 36
    implicitHeight: label.implicitHeight + 20

    Rectangle {
        id: shadow
        anchors.fill: capsule
        anchors.topMargin: 8
        anchors.bottomMargin: -8
        radius: capsule.radius
        color: Qt.rgba(0, 0, 0, 0.18)
        opacity: 0.6
    }
    Rectangle {
        id: capsule
        anchors.fill: parent
        radius: Math.min(height / 2, 22)
        color: Theme.ink
    }
    UiText {
        id: label
        anchors.centerIn: parent
        width: Math.min(implicitWidth, root.maximumWidth - 36)
        text: root.message
        size: 13
        weight: Font.DemiBold
        color: "white"
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
    }
}
