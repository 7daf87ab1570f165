pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import Lodra

// The one window. The desktop draws its frame; the content (the root view)
// draws the title row below it.
ApplicationWindow {
    id: window
    title: "Lodra"
    width: 1240
    height: 800
    minimumWidth: 1000
    minimumHeight: 660
    visible: true

    // The root view runs the store's bootstrap whenever it is shown; only the
    // first call does anything.
    onVisibleChanged: if (visible) AppStore.bootstrap()
    Component.onCompleted: AppStore.bootstrap()

    Label {
        anchors.centerIn: parent
        text: AppStore.currentTitle
    }

    Label {
        objectName: "toast"
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottomMargin: 24
        visible: AppStore.toastVisible
        text: AppStore.toast
    }

    FileDialog {
        id: saveDialog
        fileMode: FileDialog.SaveFile
        onAccepted: AppStore.answerSaveDialog(selectedFile)
        onRejected: AppStore.answerSaveDialog("")
    }

    FolderDialog {
        id: folderDialog
        onAccepted: AppStore.answerFolderDialog(selectedFolder)
        onRejected: AppStore.answerFolderDialog("")
    }

    Connections {
        target: AppStore
        function onSaveDialogRequested(folder: url, fileName: string) {
            saveDialog.currentFolder = folder
            saveDialog.selectedFile = folder + "/" + encodeURIComponent(fileName)
            saveDialog.open()
        }
        function onFolderDialogRequested(startFolder: url, acceptLabel: string) {
            folderDialog.currentFolder = startFolder
            folderDialog.acceptLabel = acceptLabel
            folderDialog.open()
        }
    }
}
