import QtQuick
import QtQuick.Layouts
import Lodra

// The top of a recording session: the pulsing dot, the elapsed time, the
// paused note, the input and model pills, and the level meter with its
// now-cursor at the right edge.
Rectangle {
    id: card
    required property ModelCenter models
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
                paused: AppStore.live.paused
            }
            // Monospaced digits: the time keeps its width as it changes.
            UiText {
                objectName: "elapsedText"
                text: AppStore.live.formatElapsed(AppStore.live.elapsed)
                size: 17
                weight: Font.Bold
                font.family: Theme.monoFamily
            }
            UiText {
                objectName: "pausedLabel"
                visible: AppStore.live.paused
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
                label: AppStore.inputs.defaultInput ? AppStore.inputs.defaultInput.name : card.t.srcMic
                // The device's whole name while the row has room; the row
                // narrows it (and nothing else) only where the time, the
                // least gap and the model need the rest.
                Layout.fillWidth: true
                Layout.maximumWidth: implicitWidth
                Layout.minimumWidth: Math.min(120, implicitWidth)
            }
            InfoPill {
                objectName: "modelPill"
                icon: "cpu"
                label: card.models.catalogEntryValue(card.models.liveModelID, Texts.english).shortName
                help: card.t.setLiveModel
            }
        }

        Item {
            Layout.fillWidth: true
            implicitHeight: 84
            WaveformView {
                anchors.fill: parent
                levels: AppStore.live.audioLevels
                active: AppStore.live.recording && !AppStore.live.paused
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
                color: AppStore.live.paused ? Theme.ink16 : Theme.danger
            }
        }
    }
}
