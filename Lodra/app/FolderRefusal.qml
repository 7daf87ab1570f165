import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lodra

// Shown at start-up when the application's data folder (or its records or
// sessions folder) belongs to another user or every user may write in it:
// Lodra reads nothing from it and saves nothing there, and says which
// folder and why.
CardDialog {
    id: dialog
    objectName: "folderRefusal"
    anchors.centerIn: parent
    readonly property var t: Texts.strings

    visible: AppStore.folderRefusal !== ""
    width: 460
    titleObjectName: "folderRefusalTitle"
    messageObjectName: "folderRefusalMessage"
    titleText: t.folderRefusedTitle
    message: AppStore.folderRefusal + "\n\n" + t.folderRefusedAfter

    onClosed: AppStore.dismissFolderRefusal()

    footer: Item {
        implicitHeight: okButton.implicitHeight + 40
        PillButton {
            id: okButton
            objectName: "folderRefusalOk"
            anchors.right: parent.right
            anchors.rightMargin: 20
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 18
            label: dialog.t.updOk
            style: "green"
            onAction: AppStore.dismissFolderRefusal()
        }
    }
}
