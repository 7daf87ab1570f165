import QtQuick
import Lodra

// The on/off switch. Clicking flips `isOn`; the caller binds it back to its
// own value through onToggled.
Item {
    id: root
    property bool isOn
    signal toggled(bool value)

    implicitWidth: 34
    implicitHeight: 20

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: root.isOn ? Theme.accentBlue : Qt.rgba(0, 0, 0, 0.15)
        Behavior on color {
            ColorAnimation {
                duration: 220
                easing.type: Easing.OutCubic
            }
        }
    }
    Rectangle {
        id: knob
        width: 16
        height: 16
        radius: 8
        y: 2
        x: root.isOn ? root.width - width - 2 : 2
        color: "white"
        Behavior on x {
            NumberAnimation {
                duration: 220
                easing.type: Easing.OutCubic
            }
        }
    }
    Clickable {
        anchors.fill: parent
        onClicked: {
            root.isOn = !root.isOn;
            root.toggled(root.isOn);
        }
    }
}
