import QtQuick
import Lodra

// The brand's mark: twelve capsule bars, accent-coloured in the middle.
Row {
    id: root
    property real barWidth: 2
    property real maxHeight: 32

    height: maxHeight
    spacing: barWidth * 1.57
    Repeater {
        model: 12
        delegate: Rectangle {
            required property int index
            anchors.verticalCenter: parent.verticalCenter
            width: root.barWidth
            height: MeterGeometry.waveMarkBarHeight(index, root.maxHeight)
            radius: width / 2
            color: MeterGeometry.waveMarkAccent(index) ? Theme.accentBlue
                                                        : Qt.rgba(0, 0, 0, MeterGeometry.waveMarkDim(index))
        }
    }
}
