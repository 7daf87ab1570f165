import QtQuick
import Lodra

// The input-level meter: bars of the recent levels while there are levels
// or the meter is active, a calm breathing wave otherwise.
Item {
    id: root
    property var levels: []   // oldest first, nominally 0…1
    property bool active
    property real meterHeight: 40

    implicitHeight: meterHeight
    readonly property bool showsLive: levels.length > 0 || active

    // The bars are made only while they show: the idle meter (the live
    // screen's first look) needs none of them.
    Loader {
        anchors.fill: parent
        active: root.showsLive
        sourceComponent: LiveWave {
            levels: root.levels
            active: root.active
            meterHeight: root.meterHeight
        }
    }
    IdleBreathWave {
        anchors.fill: parent
        visible: !root.showsLive
        running: visible
        meterHeight: root.meterHeight
    }
}
