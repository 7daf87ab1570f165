import QtQuick
import Lodra

// Bars of the newest levels, the newest at the right; older bars fade.
Item {
    id: root
    property var levels: []
    property bool active
    property real meterHeight: 40

    readonly property int count: MeterGeometry.barCount(width)
    readonly property var shown: MeterGeometry.shownLevels(levels, count)

    Row {
        anchors.centerIn: parent
        spacing: 1
        Repeater {
            model: root.count
            delegate: Rectangle {
                id: bar
                required property int index
                readonly property var fill: MeterGeometry.liveBarFill(index, root.count, root.active)
                width: 3
                height: MeterGeometry.liveBarHeight(root.shown[index] ?? 0, root.meterHeight)
                anchors.verticalCenter: parent.verticalCenter
                radius: 1.5
                color: fill.kind === "hairline" ? Theme.hairline : Qt.rgba(0x8E / 255, 0x8E / 255, 0x93 / 255, 0.55)
                gradient: fill.kind === "gradient" ? barGradient : null
                Gradient {
                    id: barGradient
                    GradientStop {
                        position: 0
                        color: Qt.rgba(0, 0x7A / 255, 1, bar.fill.endOpacity)
                    }
                    GradientStop {
                        position: 0.5
                        color: Qt.rgba(0, 0x68 / 255, 0xD9 / 255, bar.fill.middleOpacity)
                    }
                    GradientStop {
                        position: 1
                        color: Qt.rgba(0, 0x7A / 255, 1, bar.fill.endOpacity)
                    }
                }
                Behavior on height {
                    NumberAnimation {
                        duration: 80
                        easing.type: Easing.Linear
                    }
                }
            }
        }
    }
}
