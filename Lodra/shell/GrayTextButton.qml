import QtQuick
import Lodra

// A quiet text-only button that darkens under the pointer.
UiText {
    id: root
    property string label
    readonly property bool hovering: hover.hovered
    signal action

    text: label
    size: 12
    color: hovering ? Theme.ink : Theme.ink45
    maximumLineCount: 1

    HoverHandler {
        id: hover
    }
    Clickable {
        anchors.fill: parent
        onClicked: root.action()
    }
}
