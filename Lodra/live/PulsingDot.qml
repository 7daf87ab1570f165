import QtQuick
import Lodra

// The recording dot: red and pulsing between full and 0.3 opacity while
// recording, grey and steady while paused.
Rectangle {
    id: dot
    property bool paused
    property bool dim: false

    implicitWidth: 10
    implicitHeight: 10
    radius: 5
    color: paused ? Theme.ink16 : Theme.danger
    opacity: paused ? 1 : pulse

    property real pulse: 1
    SequentialAnimation on pulse {
        running: dot.dim && !dot.paused && dot.visible
        loops: Animation.Infinite
        NumberAnimation {
            to: 0.3
            duration: 700
            easing.type: Easing.InOutQuad
        }
        NumberAnimation {
            to: 1
            duration: 700
            easing.type: Easing.InOutQuad
        }
    }
    Component.onCompleted: dim = true
}
