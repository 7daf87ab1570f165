import QtQuick
import QtQuick.Shapes

// A result: a check mark or an exclamation mark with a one-shot ring burst,
// over the dark disc or a still Nova sphere.
Item {
    id: flash
    property bool success: true
    property bool luminous: false
    readonly property color tint: success ? Qt.rgba(0.30, 0.88, 0.50, 1) : Qt.rgba(1.0, 0.62, 0.26, 1)

    anchors.fill: parent

    DarkDisc { visible: !flash.luminous; discOpacity: 0.72 }
    NovaSphere { visible: flash.luminous; energy: 0.5; sheen: 0.6 }

    IndicatorCircle {
        id: burst
        diameter: 36
        strokeColor: Qt.rgba(flash.tint.r, flash.tint.g, flash.tint.b, 0.9)
        strokeWidth: 2
        ParallelAnimation {
            running: true
            NumberAnimation { target: burst; property: "scale"; from: 1.0; to: 1.8; duration: 600; easing.type: Easing.OutCubic }
            NumberAnimation { target: burst; property: "opacity"; from: 1.0; to: 0; duration: 600; easing.type: Easing.OutCubic }
        }
    }

    Shape {
        id: mark
        width: 14
        height: 14
        anchors.centerIn: parent
        scale: 0.00001
        opacity: 0
        Component.onCompleted: { scale = 1; opacity = 1 }
        Behavior on scale { NumberAnimation { duration: 250; easing.type: Easing.OutBack } }
        Behavior on opacity { NumberAnimation { duration: 200 } }
        ShapePath {
            strokeColor: flash.tint
            strokeWidth: 2.4
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathSvg { path: flash.success ? "M 2 7.5 L 5.5 11 L 12 3" : "M 7 2 L 7 8.5" }
        }
        // The exclamation mark's dot.
        Rectangle {
            visible: !flash.success
            x: 7 - width / 2
            y: 11.7 - height / 2
            width: 2.8
            height: 2.8
            radius: 1.4
            color: flash.tint
        }
    }
}
