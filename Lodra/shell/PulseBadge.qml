import QtQuick
import Lodra

// A round white badge around a logo (the children) with two rings that keep
// pulsing outwards, the second 0.9 s behind the first.
Item {
    id: root
    property real size: 96
    default property alias logo: logoHolder.data
    property bool pulsing: false

    implicitWidth: size
    implicitHeight: size
    Component.onCompleted: pulsing = true

    Repeater {
        model: 2
        delegate: Rectangle {
            id: ring
            required property int index
            anchors.centerIn: parent
            width: root.size
            height: root.size
            radius: width / 2
            color: "transparent"
            border.width: 1.5
            border.color: Theme.accentBlue
            opacity: 0.35
            SequentialAnimation {
                running: root.pulsing
                PauseAnimation {
                    duration: ring.index * 900
                }
                SequentialAnimation {
                    loops: Animation.Infinite
                    ParallelAnimation {
                        NumberAnimation {
                            target: ring
                            property: "scale"
                            from: 1
                            to: 1.75
                            duration: 1800
                            easing.type: Easing.OutQuad
                        }
                        NumberAnimation {
                            target: ring
                            property: "opacity"
                            from: 0.35
                            to: 0
                            duration: 1800
                            easing.type: Easing.OutQuad
                        }
                    }
                }
            }
        }
    }
    Rectangle {
        anchors.fill: parent
        anchors.topMargin: 2
        anchors.bottomMargin: -2
        radius: width / 2
        color: Qt.rgba(0, 0, 0, 0.06)
    }
    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: "white"
        border.width: 0.5
        border.color: Theme.ink09
    }
    Item {
        id: logoHolder
        anchors.centerIn: parent
        width: childrenRect.width
        height: childrenRect.height
    }
}
