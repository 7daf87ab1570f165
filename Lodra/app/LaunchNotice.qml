import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Lodra

// The small window of a launch that meets another Lodra (LaunchMeeting):
// while it waits for one that is closing, or that has not answered yet, and
// when it opens no window of its own, with why. Its button (or closing it,
// or Escape or Enter) stops the waiting, or dismisses the words.
Window {
    id: notice
    objectName: "launchNotice"
    required property var meeting

    title: meeting.title
    flags: Qt.Dialog
    color: "white"
    width: 460
    minimumWidth: width
    maximumWidth: width
    visible: true

    // Its height follows its words, and only they set it. The bounds move
    // before the height as it grows and after it as it shrinks: a height
    // set past a bound not yet moved would be held at the old one, the
    // button cut off below.
    readonly property int wantedHeight: Math.ceil(content.implicitHeight) + 44
    function fitHeight() {
        if (wantedHeight >= height) {
            maximumHeight = wantedHeight;
            height = wantedHeight;
            minimumHeight = wantedHeight;
        } else {
            minimumHeight = wantedHeight;
            height = wantedHeight;
            maximumHeight = wantedHeight;
        }
    }
    onWantedHeightChanged: fitHeight()
    Component.onCompleted: fitHeight()

    onClosing: notice.meeting.dismiss()

    // Escape, Enter and Return do what its one button does.
    Shortcut {
        sequences: [StandardKey.Cancel, "Return", "Enter"]
        onActivated: notice.meeting.dismiss()
    }

    ColumnLayout {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 22
        spacing: 10

        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            // Drawn within its own 22 points (a BusyIndicator draws at its
            // style's size, over the title beside it).
            BusyIndicator {
                objectName: "launchNoticeBusy"
                visible: notice.meeting.underWay
                running: visible
                padding: 0
                implicitWidth: 22
                implicitHeight: 22
                Layout.preferredWidth: 22
                Layout.preferredHeight: 22
                Layout.maximumWidth: 22
                Layout.maximumHeight: 22
                Layout.alignment: Qt.AlignVCenter
            }
            UiText {
                objectName: "launchNoticeTitle"
                Layout.fillWidth: true
                text: notice.meeting.title
                size: 15
                weight: Font.Bold
                wrapMode: Text.Wrap
            }
        }
        UiText {
            objectName: "launchNoticeMessage"
            Layout.fillWidth: true
            text: notice.meeting.message
            size: 13
            lineHeight: 1.25
            color: Theme.ink66
            wrapMode: Text.Wrap
        }
        PillButton {
            objectName: "launchNoticeButton"
            Layout.alignment: Qt.AlignRight
            Layout.topMargin: 6
            visible: notice.meeting.buttonText !== ""
            label: notice.meeting.buttonText
            style: notice.meeting.waiting ? "bordered" : "green"
            onAction: notice.meeting.dismiss()
        }
    }
}
