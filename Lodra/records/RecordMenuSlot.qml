import QtQuick
import Lodra

// A row's right-click menu, made on the first right-click: a list of rows
// builds no menus of its own until one is asked for.
Loader {
    id: slot
    property string recordId
    property bool unsaved

    active: false
    sourceComponent: RecordMenu {
        recordId: slot.recordId
        unsaved: slot.unsaved
    }

    // As RecordMenu's: opens at `point` of `item`.
    function openAt(item, point) {
        active = true;
        slot.item.openAt(item, point);
    }
    function close() {
        if (slot.item)
            slot.item.close();
    }
}
