import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lodra

// Under a recording session: mark, stop and pause/resume; while the session
// winds down, a spinner in their place until it has ended.
ColumnLayout {
    id: bar
    objectName: "liveControlBar"
    readonly property var t: Texts.strings
    spacing: 0

    Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: 1
        color: Theme.ink09
    }
    Item {
        Layout.fillWidth: true
        Layout.preferredHeight: 60 + 2 * 14

        BusyIndicator {
            objectName: "stoppingSpinner"
            anchors.centerIn: parent
            visible: AppStore.live.stopping
            running: visible
            implicitWidth: 32
            implicitHeight: 32
        }
        RowLayout {
            anchors.centerIn: parent
            visible: !AppStore.live.stopping
            spacing: 12

            CircleIconButton {
                objectName: "markButton"
                icon: "flag"
                diameter: 46
                help: bar.t.markBtn
                onAction: AppStore.live.addMark()
            }
            // Stop: a red disc with a white rounded square; no hover look.
            Item {
                id: stopButton
                objectName: "stopButton"
                implicitWidth: 60
                implicitHeight: 60
                Rectangle {
                    anchors.fill: parent
                    radius: width / 2
                    color: Theme.danger
                }
                Rectangle {
                    anchors.centerIn: parent
                    width: 18
                    height: 18
                    radius: 5
                    color: "white"
                }
                Clickable {
                    id: stopArea
                    anchors.fill: parent
                    shape: "circle"
                    hoverEnabled: true
                    onClicked: AppStore.live.toggleRecording()
                }
                ToolTip.visible: stopArea.containsMouse
                ToolTip.delay: 600
                ToolTip.text: bar.t.stop
            }
            CircleIconButton {
                objectName: "pauseButton"
                icon: AppStore.live.paused ? "play.fill" : "pause"
                diameter: 46
                help: AppStore.live.paused ? bar.t.resume : bar.t.pause
                onAction: AppStore.live.togglePause()
            }
        }
    }
}
