import QtQuick

// The classic thinking dot: a white dot breathing while the speech is
// transcribed.
Item {
    id: dot
    DarkDisc { discOpacity: 0.78 }

    IndicatorCircle {
        id: breath
        diameter: 10
        fillColor: "white"
        scale: 0.65
        opacity: 0.4
        ParallelAnimation {
            running: dot.visible
            loops: Animation.Infinite
            SequentialAnimation {
                NumberAnimation { target: breath; property: "scale"; from: 0.65; to: 1.3; duration: 550; easing.type: Easing.InOutQuad }
                NumberAnimation { target: breath; property: "scale"; from: 1.3; to: 0.65; duration: 550; easing.type: Easing.InOutQuad }
            }
            SequentialAnimation {
                NumberAnimation { target: breath; property: "opacity"; from: 0.4; to: 1.0; duration: 550; easing.type: Easing.InOutQuad }
                NumberAnimation { target: breath; property: "opacity"; from: 1.0; to: 0.4; duration: 550; easing.type: Easing.InOutQuad }
            }
        }
    }
}
