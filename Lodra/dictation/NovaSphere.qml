import QtQuick
import QtQuick.Shapes

// The Nova sphere, 36 points across: a blue-to-warm body, a glow that rises
// with `energy`, a turning sheen, a border and a rim highlight.
Item {
    id: sphere
    property real energy: 0.5
    property real sheen: 0.6

    readonly property color novaDeep: Qt.rgba(0, 0.365, 0.827, 1)
    readonly property color novaElectric: Qt.rgba(0.067, 0.271, 1.0, 1)
    readonly property color novaWarm: Qt.rgba(1.0, 0.965, 0.895, 1)
    readonly property color novaLight: Qt.rgba(0.427, 0.651, 1.0, 1)

    width: 36
    height: 36
    anchors.centerIn: parent

    // Shadow: novaDeep at 0.4, 9 points, 3 down.
    IndicatorCircle {
        diameter: 44
        anchors.verticalCenterOffset: 3
        fillGradient: RadialGradient {
            centerX: 22; centerY: 22; focalX: 22; focalY: 22
            centerRadius: 22; focalRadius: 12
            GradientStop { position: 0; color: Qt.rgba(0, 0.365, 0.827, 0.4) }
            GradientStop { position: 1; color: "transparent" }
        }
    }
    IndicatorCircle {
        diameter: 36
        fillGradient: LinearGradient {
            x1: 0; y1: 0; x2: 0; y2: 36
            GradientStop { position: 0; color: sphere.novaElectric }
            GradientStop { position: 0.12; color: sphere.novaElectric }
            GradientStop { position: 0.38; color: Qt.rgba(0.55, 0.72, 0.99, 1) }
            GradientStop { position: 0.58; color: Qt.rgba(0.90, 0.93, 0.98, 1) }
            GradientStop { position: 0.80; color: sphere.novaWarm }
            GradientStop { position: 1.0; color: sphere.novaWarm }
        }
    }
    IndicatorCircle {
        diameter: 36
        fillGradient: RadialGradient {
            centerX: 18; centerY: 36 * (0.66 - 0.1 * sphere.energy)
            focalX: centerX; focalY: centerY
            centerRadius: 9 + 15 * sphere.energy; focalRadius: 0
            GradientStop { position: 0; color: Qt.rgba(1, 1, 1, 0.55 * sphere.energy + 0.35) }
            GradientStop { position: 0.5; color: Qt.rgba(1.0, 0.965, 0.895, 0.3 * sphere.energy + 0.3) }
            GradientStop { position: 1; color: "transparent" }
        }
    }
    IndicatorCircle {
        diameter: 36
        fillGradient: ConicalGradient {
            centerX: 18; centerY: 18
            angle: -sphere.sheen * 180 / Math.PI
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: 0.25; color: Qt.rgba(1, 1, 1, 0.1) }
            GradientStop { position: 0.5; color: "transparent" }
            GradientStop { position: 1; color: "transparent" }
        }
    }
    IndicatorCircle {
        diameter: 36
        strokeColor: Qt.rgba(0, 0.365, 0.827, 0.55)
        strokeWidth: 1.4
    }
    // The rim highlight: bright along the top, gone by the middle.
    Shape {
        anchors.fill: parent
        ShapePath {
            fillColor: "transparent"
            strokeWidth: 1
            strokeColor: Qt.rgba(0.427, 0.651, 1.0, 0.9)
            startX: 18 - 17.5 * Math.cos(Math.PI / 6); startY: 18 - 17.5 * Math.sin(Math.PI / 6)
            PathAngleArc { centerX: 18; centerY: 18; radiusX: 17.5; radiusY: 17.5; startAngle: -150; sweepAngle: 120 }
        }
    }
}
