pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Lodra

// The one window. The desktop draws its frame; the content (the root view)
// draws the title row below it. Closing the window leaves Lodra running for
// the dictation hotkey (with a tray icon, or once the user said so); Ctrl+Q
// quits.
ApplicationWindow {
    id: window
    objectName: "mainWindow"
    title: "Lodra"
    width: 1240
    height: 800
    minimumWidth: 1000
    minimumHeight: 660
    visible: true

    onClosing: close => {
        close.accepted = AppStore.requestWindowClose();
    }

    RootView {
        anchors.fill: parent
    }

    // Made the first time the question is asked, then kept.
    Loader {
        objectName: "closeQuestionSlot"
        anchors.fill: parent
        active: AppStore.closeQuestion || item !== null
        source: Qt.resolvedUrl("CloseQuestion.qml")
    }

    // Made the first time a quit would lose a transcript, then kept.
    Loader {
        objectName: "quitQuestionSlot"
        anchors.fill: parent
        active: AppStore.unsavedAtQuit.asking || item !== null
        source: Qt.resolvedUrl("QuitQuestion.qml")
    }

    // Made only when a folder of Lodra's was refused (at start-up, or since).
    Loader {
        objectName: "folderRefusalSlot"
        anchors.fill: parent
        active: AppStore.folderNotice.text !== "" || item !== null
        source: Qt.resolvedUrl("FolderRefusal.qml")
    }

    Shortcut {
        objectName: "quitShortcut"
        sequence: "Ctrl+Q"
        context: Qt.ApplicationShortcut
        onActivated: AppStore.quitApplication()
    }

    Connections {
        target: AppStore
        function onHideWindowRequested() {
            window.hide();
        }
    }
}
