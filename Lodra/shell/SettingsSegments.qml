import QtQuick
import QtQuick.Layouts
import Lodra

// A segmented switcher: one plain button per option on a light grey tray;
// the selected one sits on white with a hairline border. `options` holds
// {label, value}; pressing a segment emits picked(value), also for the one
// already selected.
Rectangle {
    id: tray
    property var options: []
    property var current
    signal picked(var value)

    implicitWidth: segments.implicitWidth + 4
    implicitHeight: segments.implicitHeight + 4
    radius: 7
    color: Theme.ink05

    Row {
        id: segments
        x: 2
        y: 2
        Repeater {
            model: tray.options
            delegate: Rectangle {
                id: segment
                required property var modelData
                required property int index
                readonly property bool selected: modelData.value === tray.current
                objectName: "segment_" + modelData.value
                implicitWidth: label.implicitWidth + 20
                implicitHeight: label.implicitHeight + 6
                radius: 5
                color: selected ? "white" : "transparent"
                border.width: selected ? 0.5 : 0
                border.color: Qt.rgba(0, 0, 0, 0.10)

                UiText {
                    id: label
                    anchors.centerIn: parent
                    text: segment.modelData.label
                    size: 12
                    color: segment.selected ? Theme.ink : Qt.rgba(0, 0, 0, 0.50)
                }
                Clickable {
                    anchors.fill: parent
                    shape: "rounded"
                    cornerRadius: 5
                    onClicked: tray.picked(segment.modelData.value)
                }
            }
        }
    }
}
