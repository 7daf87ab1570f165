import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lodra

// The player of a record's audio: play/pause, the elapsed time, a seek
// slider and the total time. Made once per file (its host makes a new bar
// for another file): it loads the file when it is made and lets the player
// go when it is destroyed. Without a player (the program's player is missing
// or damaged) it says it cannot play, in place of the times and the slider.
Rectangle {
    id: bar
    objectName: "audioPlayerBar"
    required property url source
    // The length of the record's sound in seconds (0: not known): where the
    // file claims more (a video's picture outlasting its sound), the bar
    // goes by the sound.
    property real soundLength: 0
    readonly property alias playback: player

    implicitHeight: 52
    radius: 12
    color: "white"
    border.width: 0.5
    border.color: Theme.ink09

    AudioPlayback {
        id: player
        soundLength: bar.soundLength
    }
    Component.onCompleted: player.load(source)
    Component.onDestruction: player.stop()

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        anchors.topMargin: 10
        anchors.bottomMargin: 10
        spacing: 12

        Item {
            objectName: "playButton"
            implicitWidth: 32
            implicitHeight: 32
            opacity: player.cannotPlay ? 0.4 : 1
            Rectangle {
                anchors.fill: parent
                radius: width / 2
                color: Theme.accentBlue
                antialiasing: true
            }
            Symbol {
                anchors.centerIn: parent
                name: player.playing ? "pause.fill" : "play.fill"
                size: 13
                weight: Font.DemiBold
                color: "white"
            }
            Clickable {
                anchors.fill: parent
                shape: "circle"
                onClicked: player.toggle()
            }
        }
        UiText {
            objectName: "cannotPlayText"
            visible: player.cannotPlay
            Layout.fillWidth: true
            text: Texts.strings.playUnavailable(player.cannotPlayFault)
            size: 12
            color: Theme.ink45
            elide: Text.ElideRight
        }
        UiText {
            objectName: "elapsedTime"
            visible: !player.cannotPlay
            text: player.timeText(player.current)
            font.family: Theme.monoFamily
            size: 11
            color: Theme.ink45
        }
        Slider {
            id: slider
            objectName: "seekSlider"
            visible: !player.cannotPlay
            Layout.fillWidth: true
            from: 0
            to: Math.max(player.duration, 0.01)
            value: player.current
            padding: 0
            implicitHeight: 16
            onMoved: player.seek(value)

            background: Item {
                x: slider.leftPadding
                width: slider.availableWidth
                height: slider.height
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width
                    height: 4
                    radius: 2
                    color: Theme.ink09
                    Rectangle {
                        width: slider.visualPosition * parent.width
                        height: parent.height
                        radius: 2
                        color: Theme.accentBlue
                    }
                }
            }
            handle: Rectangle {
                x: slider.leftPadding + slider.visualPosition * (slider.availableWidth - width)
                y: slider.topPadding + (slider.availableHeight - height) / 2
                width: 12
                height: 12
                radius: 6
                color: "white"
                border.width: 0.5
                border.color: Theme.ink16
                antialiasing: true
            }
        }
        UiText {
            objectName: "totalTime"
            visible: !player.cannotPlay
            text: player.timeText(player.duration)
            font.family: Theme.monoFamily
            size: 11
            color: Theme.ink45
        }
    }
}
