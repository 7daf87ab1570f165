import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lodra

// A display-only capsule of the live header: a symbol and a one-line label.
Rectangle {
    id: pill
    property string icon
    property string label
    property string help

    implicitHeight: 30
    implicitWidth: row.implicitWidth + 24
    radius: height / 2
    color: "white"
    border.width: 1
    border.color: Theme.ink09

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 7
        Symbol {
            name: pill.icon
            size: 11
            weight: Font.Medium
            color: Theme.ink45
        }
        UiText {
            text: pill.label
            size: 12
            weight: Font.DemiBold
            color: Theme.ink66
            elide: Text.ElideRight
            maximumLineCount: 1
            Layout.fillWidth: true
            Layout.minimumWidth: 0
        }
    }
    HoverHandler {
        id: hover
        enabled: pill.help.length > 0
    }
    ToolTip.visible: hover.hovered
    ToolTip.delay: 600
    ToolTip.text: pill.help
}
