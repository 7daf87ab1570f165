import QtQuick
import Lodra
import QtQuick.Layouts

// One selectable row of a drop-down menu.
Item {
    id: root
    property string title
    property string subtitle   // empty: no second line
    property string inlineSub  // empty: no note after the title
    property bool checked
    property string icon       // empty: no symbol before the title
    property bool destructive  // title and symbol in the danger red
    signal action

    implicitWidth: row.implicitWidth + 24
    implicitHeight: row.implicitHeight + 18

    HoverBackground {
        anchors.fill: parent
        idle: "transparent"
        hover: Theme.ink05
        radiusHint: 8
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.topMargin: 9
        anchors.bottomMargin: 9
        spacing: 10

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 1
            RowLayout {
                spacing: 10
                Symbol {
                    visible: root.icon.length > 0
                    name: root.icon
                    size: 13
                    weight: Font.Medium
                    color: root.destructive ? Theme.danger : Theme.ink66
                }
                UiText {
                    text: root.title
                    size: 13
                    weight: Font.DemiBold
                    color: root.destructive ? Theme.danger : Theme.ink
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                UiText {
                    visible: root.inlineSub.length > 0
                    text: root.inlineSub
                    size: 11.5
                    color: Theme.ink32
                }
            }
            UiText {
                visible: root.subtitle.length > 0
                text: root.subtitle
                size: 11.5
                color: Theme.ink45
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }
        Item {
            Layout.minimumWidth: 12
            Layout.preferredWidth: 12
        }
        Symbol {
            visible: root.checked
            name: "checkmark"
            size: 12
            weight: Font.Bold
            color: Theme.accentBlue
        }
    }

    Clickable {
        anchors.fill: parent
        shape: "rounded"
        cornerRadius: 8
        onClicked: root.action()
    }
}
