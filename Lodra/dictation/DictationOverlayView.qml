import QtQuick

// What the floating dictation indicator draws: the dot of the chosen style
// for recording and thinking, or the result flash.
Item {
    id: root
    required property QtObject model
    property bool translucent: true

    width: 96
    height: 96
    // One multisampled layer smooths every curve of the small shapes.
    layer.enabled: true
    layer.samples: 4

    readonly property string phase: model.phase
    readonly property bool pulse: model.style === "pulse"

    Loader {
        anchors.fill: parent
        // In the pulse style recording and thinking share one orb.
        sourceComponent: root.phase === "success" || root.phase === "failure" ? flashView
                       : root.pulse ? orbView
                       : root.phase === "thinking" ? thinkingView : recordingView
    }

    Component {
        id: recordingView
        ClassicRecordingDot { level: root.model.level }
    }
    Component {
        id: thinkingView
        ClassicThinkingDot {}
    }
    Component {
        id: orbView
        NovaOrb {
            thinking: root.phase === "thinking"
            level: root.phase === "thinking" ? 0 : root.model.level
        }
    }
    Component {
        id: flashView
        ResultFlash {
            success: root.phase === "success"
            luminous: root.pulse
        }
    }
}
