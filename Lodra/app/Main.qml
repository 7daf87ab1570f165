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

    RootView {
        anchors.fill: parent
    }

    FileDialog {
        id: saveDialog
        fileMode: FileDialog.SaveFile
        onAccepted: AppStore.answerSaveDialog(selectedFile)
        onRejected: AppStore.answerSaveDialog("")
    }

    // Audio and video files for the file queue; several at once. Only audio
    // and video types are offered (no "all files").
    FileDialog {
        id: openFilesDialog
        objectName: "openFilesDialog"
        fileMode: FileDialog.OpenFiles
        nameFilters: ["*.mp3 *.wav *.m4a *.aac *.flac *.ogg *.oga *.opus *.wma *.aif *.aiff *.caf *.amr *.mp4 *.m4v *.mov *.qt *.mkv *.webm *.avi *.wmv *.mpg *.mpeg *.3gp *.ts"]
        onAccepted: AppStore.addFiles(selectedFiles)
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
        function onOpenFilesDialogRequested() {
            openFilesDialog.open()
        }
        function onFolderDialogRequested(startFolder: url, acceptLabel: string) {
            folderDialog.currentFolder = startFolder
            folderDialog.acceptLabel = acceptLabel
            folderDialog.open()
        }
    }
}
