import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lodra

// The right-click menu of a transcript row (the sidebar's recents, the
// history): a white card of menu rows at the pointer. A record that is not
// on disk offers to save it again; the last row marks the record for
// deletion, and the root view's confirmation does the rest.
Popup {
    id: menu
    objectName: "recordMenu"
    property string recordId
    property bool unsaved

    // Opens at `point` of `item` (a position inside it).
    function openAt(item, point) {
        const p = item.mapToItem(menu.parent, point.x, point.y);
        x = p.x;
        y = p.y;
        open();
    }

    width: 188
    padding: 0
    modal: false
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    background: Item {
        SoftShadow {
            anchors.fill: card
            radius: card.radius
            blur: 14
            offsetY: 6
            strength: 0.14
        }
        Rectangle {
            id: card
            anchors.fill: parent
            radius: 10
            color: "white"
            border.width: 0.5
            border.color: Theme.ink16
        }
    }

    contentItem: MenuCard {
        MenuRow {
            objectName: "recordMenuSaveAgain"
            visible: menu.unsaved
            Layout.fillWidth: true
            title: Texts.strings.jobSaveAgain
            icon: "arrow.down.circle"
            onAction: {
                menu.close();
                AppStore.records.actions.saveAgainById(menu.recordId);
            }
        }
        MenuRow {
            objectName: "recordMenuDelete"
            Layout.fillWidth: true
            title: Texts.strings.deleteBtn
            icon: "trash"
            destructive: true
            onAction: {
                menu.close();
                AppStore.records.actions.requestDelete(menu.recordId);
            }
        }
    }
}
