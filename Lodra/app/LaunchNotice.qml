import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Lodra

// The small window of a launch that meets another Lodra (LaunchMeeting):
// while it waits for one that is closing, or that has not answered yet; as
// this launch opens, once that one has ended (until its window is there);
// and when it opens no window of its own, with why. Its button (or closing
// it, or Escape or Enter) stops the waiting, or dismisses the words.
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
    // Shown once it has the height of its words.
    Component.onCompleted: {
        fitHeight();
        visible = true;
    }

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

        // The title, with the spinner in the room its padding leaves while
        // something is under way.
        UiText {
            id: titleText
            objectName: "launchNoticeTitle"
            Layout.fillWidth: true
            leftPadding: notice.meeting.underWay ? 32 : 0
            text: notice.meeting.title
            size: 15
            weight: Font.Bold
            wrapMode: Text.Wrap

            // A ring with a gap that turns, drawn within its own 22 points,
            // level with the title's first line (the Controls BusyIndicator
            // draws at its style's size and place, over the words below).
            Item {
                objectName: "launchNoticeBusy"
                visible: notice.meeting.underWay
                width: 22
                height: 22
                y: Math.max(0, (titleText.lineCount > 0 ? titleText.contentHeight / titleText.lineCount : 22) - 22) / 2
                Canvas {
                    id: ring
                    anchors.fill: parent
                    onPaint: {
                        const ctx = getContext("2d");
                        ctx.reset();
                        ctx.lineWidth = 2.5;
                        ctx.lineCap = "round";
                        ctx.strokeStyle = Theme.accentBlue;
                        ctx.beginPath();
                        ctx.arc(width / 2, height / 2, width / 2 - 2, 0, Math.PI * 1.5);
                        ctx.stroke();
                    }
                    RotationAnimator on rotation {
                        running: ring.visible
                        from: 0
                        to: 360
                        duration: 900
                        loops: Animation.Infinite
                    }
                }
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
