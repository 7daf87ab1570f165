import QtQuick
import QtQuick.Controls
import Lodra

// A question in the middle of the window: a rounded white card with a soft
// shadow over a dimmed background, a bold title and a message. The footer
// (the buttons) is the user's.
Dialog {
    id: dialog
    property string titleText
    property string message
    // The names tests and tools find the two texts by.
    property string titleObjectName
    property string messageObjectName

    modal: true
    closePolicy: Popup.CloseOnEscape
    width: 380
    padding: 0
    topPadding: 0
    bottomPadding: 0

    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.18)
    }

    background: Item {
        SoftShadow {
            anchors.fill: card
            radius: card.radius
            blur: 24
            offsetY: 10
            strength: 0.2
        }
        Rectangle {
            id: card
            anchors.fill: parent
            radius: 14
            color: "white"
            border.width: 0.5
            border.color: Theme.ink16
        }
    }

    header: Item {
        implicitHeight: title.implicitHeight + 24
        UiText {
            id: title
            objectName: dialog.titleObjectName
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.leftMargin: 22
            anchors.rightMargin: 22
            text: dialog.titleText
            size: 15
            weight: Font.Bold
            wrapMode: Text.Wrap
        }
    }

    contentItem: UiText {
        objectName: dialog.messageObjectName
        leftPadding: 22
        rightPadding: 22
        topPadding: 8
        text: dialog.message
        size: 13
        lineHeight: 1.25
        color: Theme.ink66
        wrapMode: Text.Wrap
    }
}
