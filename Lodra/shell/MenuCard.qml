import QtQuick
import Lodra
import QtQuick.Layouts

// Frames a menu: a small header above the caller's rows (the children). An
// empty header takes no room (a context menu has none).
ColumnLayout {
    id: root
    property string header
    default property alias content: rows.data

    spacing: 0
    UiText {
        visible: root.header.length > 0
        text: root.header
        size: 11
        weight: Font.Bold
        color: Theme.ink45
        Layout.leftMargin: 18
        Layout.rightMargin: 18
        Layout.topMargin: 14
        Layout.bottomMargin: 6
    }
    ColumnLayout {
        id: rows
        spacing: 0
        Layout.fillWidth: true
        Layout.leftMargin: 6
        Layout.rightMargin: 6
        Layout.topMargin: root.header.length > 0 ? 0 : 6
        Layout.bottomMargin: 6
    }
}
