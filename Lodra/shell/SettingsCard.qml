import QtQuick
import QtQuick.Layouts
import Lodra

// A white card with a hairline border holding rows one under the other.
Rectangle {
    default property alias rows: column.data

    Layout.fillWidth: true
    implicitHeight: column.implicitHeight
    radius: 12
    color: "white"
    border.width: 0.5
    border.color: Theme.ink09
    clip: true

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 0
    }
}
