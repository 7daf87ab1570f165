import QtQuick
import Lodra

// The place of a screen that is still being built: it shows the screen's
// title in the middle of the content area.
Item {
    id: slot
    objectName: "screenSlot"

    UiText {
        anchors.centerIn: parent
        text: AppStore.currentTitle
        size: 15
        color: Theme.ink32
    }
}
