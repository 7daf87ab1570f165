import QtQuick
import QtQuick.Shapes
import Lodra

// The Nova orb of the pulse style, redrawn every frame from the clock: it
// breathes slowly while recording, faster with a ripple while transcribing,
// and brightens with the level.
Item {
    id: orb
    property real level: 0
    property bool thinking: false
    property real now: Date.now()
    readonly property real energy: IndicatorGeometry.orbEnergy(now, level, thinking)
    readonly property real ripple: IndicatorGeometry.rippleProgress(now, thinking)

    anchors.fill: parent

    // Ticks once per displayed frame.
    property real frame: 0
    NumberAnimation on frame { from: 0; to: 1; duration: 1000; loops: Animation.Infinite; running: orb.visible }
    onFrameChanged: now = Date.now()

    IndicatorCircle {
        diameter: 92
        fillGradient: RadialGradient {
            centerX: 46; centerY: 46; focalX: 46; focalY: 46
            centerRadius: 46; focalRadius: 8
            GradientStop { position: 0; color: Qt.rgba(0.427, 0.651, 1.0, 0.26 * orb.energy + 0.06) }
            GradientStop { position: 0.5; color: Qt.rgba(0, 0.365, 0.827, 0.12 * orb.energy) }
            GradientStop { position: 1; color: "transparent" }
        }
    }
    NovaSphere {
        energy: orb.energy
        sheen: IndicatorGeometry.sheenAngle(orb.now)
    }
    IndicatorCircle {
        visible: orb.thinking
        diameter: 36
        strokeColor: Qt.rgba(0.427, 0.651, 1.0, 0.55 * (1 - orb.ripple))
        strokeWidth: 1.2
        scale: 0.5 + 0.95 * orb.ripple
    }
}
