pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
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

    // The file and folder choosers, read and built when first asked for.
    Loader {
        id: dialogs
        active: false
        source: Qt.resolvedUrl("AppDialogs.qml")
    }
    function withDialogs(open) {
        dialogs.active = true;
        if (dialogs.item)
            open(dialogs.item);
    }

    Connections {
        target: AppStore
        function onSaveDialogRequested(folder: url, fileName: string) {
            window.withDialogs(d => d.openSave(folder, fileName));
        }
        function onOpenFilesDialogRequested() {
            window.withDialogs(d => d.openFiles());
        }
        function onFolderDialogRequested(startFolder: url, acceptLabel: string) {
            window.withDialogs(d => d.openFolder(startFolder, acceptLabel));
        }
    }
}
