import QtQuick
import Lodra

// A soft drop shadow under a rounded shape: layers of faint rounded
// rectangles that widen outwards, so the shadow fades over `blur` points
// instead of ending in a hard edge. Fill the shape it belongs to (as a
// sibling drawn before it); it needs no graphics effects or shaders.
Item {
    id: shadow
    // The corner radius of the shape the shadow belongs to.
    property real radius: 0
    property real blur: 12
    property real offsetX: 0
    property real offsetY: 8
    // The darkness at the centre (black at this opacity).
    property real strength: 0.18
    readonly property int layers: 8

    Repeater {
        model: shadow.layers
        Rectangle {
            required property int index
            // Each layer reaches out a little further; together they build
            // up to `strength` in the middle and fall off towards the edge.
            readonly property real spread: shadow.blur * ((index + 0.5) / shadow.layers - 0.5)
            x: shadow.offsetX - spread
            y: shadow.offsetY - spread
            width: shadow.width + 2 * spread
            height: shadow.height + 2 * spread
            radius: Math.max(0, shadow.radius + spread)
            antialiasing: true
            color: Qt.rgba(0, 0, 0, 1 - Math.pow(1 - shadow.strength, 1 / shadow.layers))
        }
    }
}
