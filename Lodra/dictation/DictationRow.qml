import QtQuick
import QtQuick.Controls
import Lodra

// One saved dictation: its text on one line, its time and length; while the
// pointer is over it, Copy and Delete instead. A click copies the text. One
// that is not on disk (its save failed) says so, and offers Save again.
Item {
    id: row
    required property RecordActions actions
    property string recordId
    // The segment texts joined as their recognizer's language joins them.
    property string text
    property date date
    property var duration: 0
    property bool unsaved
    readonly property bool hovering: hover.hovered
    readonly property string displayText: text

    implicitHeight: Math.max(rowText.implicitHeight, 26) + 24

    Rectangle {
        anchors.fill: parent
        color: row.hovering ? Theme.surfaceSoft : "transparent"
    }
    HoverHandler { id: hover }

    Clickable {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: mouse => {
            if (mouse.button === Qt.RightButton)
                menu.popup();
            else
                row.actions.copyRecordTextById(row.recordId);
        }
    }
    ToolTip.visible: hover.hovered && rowText.truncated
    ToolTip.delay: 600
    ToolTip.text: row.displayText

    UiText {
        id: rowText
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.right: trailing.left
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        text: row.displayText
        size: 13.5
        elide: Text.ElideRight
        maximumLineCount: 1
    }

    Row {
        id: trailing
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 14

        TagPill {
            objectName: "dictationUnsavedTag"
            visible: row.unsaved && !row.hovering
            anchors.verticalCenter: parent.verticalCenter
            text: Texts.strings.unsavedTag
            fg: Theme.danger
            bg: Theme.dangerTint
            size: 10.5
        }
        UiText {
            visible: !row.hovering
            anchors.verticalCenter: parent.verticalCenter
            text: Qt.formatTime(row.date, "HH:mm")
            font.family: Theme.monoFamily
            size: 12
            color: Theme.ink32
        }
        Rectangle {
            visible: !row.hovering
            anchors.verticalCenter: parent.verticalCenter
            width: lengthText.implicitWidth + 16
            height: lengthText.implicitHeight + 4
            radius: height / 2
            color: Theme.panelGray
            UiText {
                id: lengthText
                anchors.centerIn: parent
                text: Texts.strings.durationLabel(row.duration)
                size: 11
                color: Theme.ink32
            }
        }
        PillButton {
            objectName: "dictationSaveAgainButton"
            visible: row.hovering && row.unsaved
            anchors.verticalCenter: parent.verticalCenter
            label: Texts.strings.jobSaveAgain
            style: "filled"
            size: 12
            onAction: row.actions.saveAgainById(row.recordId)
        }
        PillButton {
            visible: row.hovering
            anchors.verticalCenter: parent.verticalCenter
            label: Texts.strings.copyBtn
            style: "bordered"
            size: 12
            onAction: row.actions.copyRecordTextById(row.recordId)
        }
        Item {
            visible: row.hovering
            width: 26
            height: 26
            anchors.verticalCenter: parent.verticalCenter
            HoverBackground { anchors.fill: parent; hover: Theme.ink09; radiusHint: 13 }
            Symbol { anchors.centerIn: parent; name: "trash"; size: 12; weight: Font.Medium; color: Theme.danger }
            Clickable {
                anchors.fill: parent
                shape: "circle"
                onClicked: row.actions.requestDelete(row.recordId)
            }
            ToolTip.visible: trashHover.hovered
            ToolTip.text: Texts.strings.deleteBtn
            HoverHandler { id: trashHover }
        }
    }

    Menu {
        id: menu
        MenuItem {
            text: Texts.strings.jobSaveAgain
            visible: row.unsaved
            height: visible ? implicitHeight : 0
            onTriggered: row.actions.saveAgainById(row.recordId)
        }
        MenuItem { text: Texts.strings.copyBtn; onTriggered: row.actions.copyRecordTextById(row.recordId) }
        MenuItem { text: Texts.strings.deleteBtn; onTriggered: row.actions.requestDelete(row.recordId) }
    }
}
