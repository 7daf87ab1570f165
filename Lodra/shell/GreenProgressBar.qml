import QtQuick
import Lodra

// A thin progress bar; `progress` is a percentage. Without an explicit width
// it takes the width its container gives it.
Item {
    id: root
    property real progress

    implicitWidth: 120
    implicitHeight: 2

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Qt.rgba(0, 0, 0, 0.08)
    }
    Rectangle {
        objectName: "fill"
        height: parent.height
        radius: height / 2
        width: MeterGeometry.progressFillWidth(root.progress, root.width)
        color: Theme.accentBlue
        Behavior on width {
            NumberAnimation {
                duration: 900
                easing.type: Easing.Linear
            }
        }
    }
}
