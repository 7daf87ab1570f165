import QtQuick
import Lodra

// A rounded background behind a row or button that switches from `idle` to
// `hover` while the pointer is inside, with no animation of its own.
// Put it as the first child that fills the control.
Rectangle {
    property color idle: "transparent"
    property color hover: Theme.ink05
    readonly property bool hovering: hoverHandler.hovered

    radius: Math.min(radiusHint, Math.min(width, height) / 2)
    property real radiusHint: 8
    color: hovering ? hover : idle
    antialiasing: true

    HoverHandler {
        id: hoverHandler
    }
}
