import QtQuick
import QtQuick.Layouts
import Lodra

// A condition of the permission step: symbol, title and description, then a
// green "Granted" mark, or the row's own control when it is not met.
RowLayout {
    id: row
    property string icon
    property string title
    property string detail
    property bool granted
    default property alias controls: controlSlot.data

    spacing: 12

    Symbol {
        Layout.preferredWidth: 20
        name: row.icon
        size: 15
        weight: Font.Medium
        color: row.granted ? Theme.ink55 : Theme.ink
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 2
        UiText {
            text: row.title
            size: 13
            weight: Font.Medium
            color: row.granted ? Theme.ink66 : Theme.ink
        }
        UiText {
            Layout.fillWidth: true
            text: row.detail
            size: 12
            color: Theme.ink45
            wrapMode: Text.Wrap
        }
    }
    Row {
        objectName: "grantedMark"
        visible: row.granted
        spacing: 4
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            name: "checkmark"
            size: 11
            weight: Font.Medium
            color: Theme.successGreen
        }
        UiText {
            anchors.verticalCenter: parent.verticalCenter
            text: Texts.strings.obGranted
            size: 12
            color: Theme.successGreen
        }
    }
    Item {
        id: controlSlot
        visible: !row.granted
        implicitWidth: childrenRect.width
        implicitHeight: childrenRect.height
    }
}
