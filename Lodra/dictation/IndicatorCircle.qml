import QtQuick
import QtQuick.Shapes

// A circle `diameter` across, centred in its parent, filled with a colour or a
// gradient and optionally stroked inside its edge.
Shape {
    id: circle
    property real diameter: 36
    property color fillColor: "transparent"
    property ShapeGradient fillGradient: null
    property color strokeColor: "transparent"
    property real strokeWidth: 0

    width: diameter
    height: diameter
    anchors.centerIn: parent

    ShapePath {
        // A transparent fill colour would switch the gradient off too.
        fillColor: circle.fillGradient ? "white" : circle.fillColor
        fillGradient: circle.fillGradient
        strokeColor: circle.strokeWidth > 0 ? circle.strokeColor : "transparent"
        strokeWidth: circle.strokeWidth
        capStyle: ShapePath.FlatCap
        joinStyle: ShapePath.MiterJoin
        miterLimit: 10
        startX: circle.diameter / 2
        startY: circle.strokeWidth / 2
        PathAngleArc {
            centerX: circle.diameter / 2
            centerY: circle.diameter / 2
            radiusX: (circle.diameter - circle.strokeWidth) / 2
            radiusY: (circle.diameter - circle.strokeWidth) / 2
            startAngle: -90
            sweepAngle: 360
        }
    }
}
