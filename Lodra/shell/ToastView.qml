import QtQuick
import Lodra

// The dark capsule that shows a transient message.
Item {
    id: root
    property string message
    property real maximumWidth: 560

    implicitWidth: Math.min(label.implicitWidth, maximumWidth - 36) + 36
    implicitHeight: label.implicitHeight + 20

    // Black at 0.18, blurred over 12 points, 8 points down.
    SoftShadow {
        anchors.fill: capsule
        radius: capsule.radius
        blur: 12
        offsetY: 8
        strength: 0.18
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
