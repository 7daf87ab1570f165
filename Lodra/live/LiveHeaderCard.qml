import QtQuick
import QtQuick.Layouts
import Lodra

// The top of a recording session: the pulsing dot, the elapsed time, the
// paused note, the input and model pills, and the level meter with its
// now-cursor at the right edge.
Rectangle {
    id: card
    objectName: "liveHeaderCard"
    readonly property var t: Texts.strings

    implicitHeight: column.implicitHeight + 32
    radius: 12
    color: Theme.surfaceSoft
    border.width: 1
    border.color: Theme.ink09

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 16
        spacing: 14

        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            PulsingDot {
                objectName: "pulsingDot"
                paused: AppStore.paused
            }
            // Monospaced digits: the time keeps its width as it changes.
            UiText {
                objectName: "elapsedText"
                text: AppStore.formatElapsed(AppStore.elapsed)
                size: 17
                weight: Font.Bold
                font.family: Theme.monoFamily
            }
            UiText {
                objectName: "pausedLabel"
                visible: AppStore.paused
                text: card.t.pausedLabel
                size: 11.5
                weight: Font.DemiBold
                color: Theme.ink45
            }
            Item {
                Layout.fillWidth: true
                Layout.minimumWidth: 12
            }
            InfoPill {
                objectName: "inputPill"
                icon: "mic"
                label: AppStore.defaultInput ? AppStore.defaultInput.name : card.t.srcMic
                Layout.maximumWidth: 260
            }
            InfoPill {
                objectName: "modelPill"
                icon: "cpu"
                label: AppStore.catalogEntryValue(AppStore.liveModelID, Texts.english).shortName
                help: card.t.setLiveModel
            }
        }

        Item {
            Layout.fillWidth: true
            implicitHeight: 84
            WaveformView {
                anchors.fill: parent
                levels: AppStore.audioLevels
                active: AppStore.recording && !AppStore.paused
                meterHeight: 84
            }
            Rectangle {
                objectName: "nowCursor"
                anchors.right: parent.right
                anchors.rightMargin: 1
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                anchors.topMargin: 4
                anchors.bottomMargin: 4
                width: 2
                radius: 1
                color: AppStore.paused ? Theme.ink16 : Theme.danger
            }
        }
    }
}
