import QtQuick
import QtQuick.Dialogs
import Lodra

// The desktop's file and folder choosers. The window loads them the first
// time one is asked for, so their module is not read at start.
Item {
    function openSave(folder, fileName) {
        saveDialog.currentFolder = folder;
        saveDialog.selectedFile = folder + "/" + encodeURIComponent(fileName);
        saveDialog.open();
    }
    function openFiles() {
        openFilesDialog.open();
    }
    function openFolder(startFolder, acceptLabel) {
        folderDialog.currentFolder = startFolder;
        folderDialog.acceptLabel = acceptLabel;
        folderDialog.open();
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
}
