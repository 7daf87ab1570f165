import QtQuick
import Lodra

// The classic recording dot: a red dot that swells with the level and sends
// out a ring every 1.3 s.
Item {
    id: dot
    property real level: 0
    readonly property color recordingRed: Qt.rgba(1.0, 0.27, 0.23, 1)

    DarkDisc { discOpacity: 0.78 }

    IndicatorCircle {
        id: ring
        diameter: 15
        strokeColor: Qt.rgba(1.0, 0.27, 0.23, 0.6)
        strokeWidth: 1.5
        opacity: 0.7
        ParallelAnimation {
            running: dot.visible
            loops: Animation.Infinite
            NumberAnimation { target: ring; property: "scale"; from: 1.0; to: 2.1; duration: 1300; easing.type: Easing.OutCubic }
            NumberAnimation { target: ring; property: "opacity"; from: 0.7; to: 0; duration: 1300; easing.type: Easing.OutCubic }
        }
    }

    IndicatorCircle {
        diameter: 11
        fillColor: dot.recordingRed
        scale: IndicatorGeometry.classicDotScale(dot.level)
        Behavior on scale { NumberAnimation { duration: 100; easing.type: Easing.OutCubic } }
    }
}
