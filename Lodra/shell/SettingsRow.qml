import QtQuick
import QtQuick.Layouts
import Lodra

// One settings row: the title with its description on the left, taking the
// free width, and the row's controls at the trailing edge.
Item {
    id: row
    property string title
    property string detail
    default property alias controls: controlRow.data

    Layout.fillWidth: true
    implicitHeight: layout.implicitHeight + 24

    RowLayout {
        id: layout
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 12
        anchors.bottomMargin: 12
        spacing: 16

        SettingsRowText {
            Layout.fillWidth: true
            title: row.title
            detail: row.detail
        }
        RowLayout {
            id: controlRow
            spacing: 10
        }
    }
}
