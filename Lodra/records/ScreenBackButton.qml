import QtQuick
import QtQuick.Layouts
import Lodra

// The back button at the top of the history and the transcript view: a
// chevron and "Back" in a capsule that greys under the pointer. It returns
// to the screen the store remembers.
Item {
    id: button
    readonly property var t: Texts.strings

    implicitWidth: row.implicitWidth + 20
    implicitHeight: row.implicitHeight + 12

    HoverBackground {
        anchors.fill: parent
        idle: "transparent"
        hover: Theme.ink05
        radiusHint: 99
    }
    RowLayout {
        id: row
        anchors.left: parent.left
        anchors.leftMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 5
        Symbol {
            name: "chevron.left"
            size: 12
            weight: Font.DemiBold
            color: Theme.ink66
        }
        UiText {
            text: button.t.back
            size: 13
            weight: Font.DemiBold
            color: Theme.ink66
        }
    }
    Clickable {
        anchors.fill: parent
        shape: "capsule"
        onClicked: AppStore.goBack()
    }
}
