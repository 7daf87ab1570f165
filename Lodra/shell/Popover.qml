import QtQuick
import QtQuick.Controls
import Lodra

// A card attached to a chip: it opens above `anchorItem`, centred on it, with
// its arrow on the bottom edge pointing at the chip. `shown` is the owner's
// flag; a click outside or Escape closes the card and calls `dismissed`, so
// the owner can clear its flag. The card is as wide as its content.
Popup {
    id: popover
    required property Item anchorItem
    property bool shown
    signal dismissed

    readonly property real arrowSize: 8

    parent: anchorItem
    x: Math.round((anchorItem.width - width) / 2)
    y: -height - arrowSize - 2
    margins: 8
    padding: 0
    // The menus inside are of fixed width: the card takes the card's width
    // (its rows' one-line widths would make it wider or narrower).
    contentWidth: contentChildren.length === 1 ? contentChildren[0].width : implicitContentWidth
    modal: false
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent

    onShownChanged: shown ? open() : close()
    Component.onCompleted: if (shown) open()
    onClosed: if (shown) dismissed()

    enter: Transition {
        NumberAnimation {
            property: "opacity"
            from: 0
            to: 1
            duration: 120
            easing.type: Easing.OutQuad
        }
    }
    exit: Transition {
        NumberAnimation {
            property: "opacity"
            from: 1
            to: 0
            duration: 100
            easing.type: Easing.InQuad
        }
    }

    background: Item {
        // A soft shadow: two widening rims of faint black under the card.
        Rectangle {
            anchors.fill: parent
            anchors.margins: -3
            anchors.topMargin: -1
            radius: 15
            color: Qt.rgba(0, 0, 0, 0.03)
        }
        Rectangle {
            anchors.fill: parent
            anchors.margins: -1
            anchors.topMargin: 0
            radius: 13
            color: Qt.rgba(0, 0, 0, 0.05)
        }
        Rectangle {
            anchors.fill: parent
            radius: 12
            color: "white"
            border.width: 1
            border.color: Theme.ink09
        }
        // The arrow: a square turned by 45 degrees, half of it below the card.
        Rectangle {
            width: popover.arrowSize * 1.42
            height: width
            rotation: 45
            x: popover.anchorItem.width / 2 - popover.x - width / 2
            y: parent.height - height / 2
            color: "white"
            border.width: 1
            border.color: Theme.ink09
            z: -1
        }
        // Hides the arrow's upper half and the card's border where they meet.
        Rectangle {
            x: popover.anchorItem.width / 2 - popover.x - popover.arrowSize
            width: popover.arrowSize * 2
            y: parent.height - 2
            height: 2
            color: "white"
        }
    }
}
