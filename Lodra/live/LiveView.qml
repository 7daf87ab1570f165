import QtQuick
import QtQuick.Layouts
import Lodra

// The live-transcription page: the ready layout while no session is on
// screen, the session layout otherwise, and while recording the control bar
// underneath. It keeps only whether its two menus are open; everything else
// is the store's.
Item {
    id: view
    objectName: "liveView"
    readonly property var t: Texts.strings

    property bool sourceMenuOpen: false
    property bool liveMenuOpen: false

    // The source menu's rows: the device becomes the system's default input.
    function selectInputDevice(id) {
        AppStore.selectInputDevice(id);
        sourceMenuOpen = false;
    }
    // The model menu's rows: store, persist, warm up, punctuation check.
    function selectLiveModel(id) {
        AppStore.chooseLiveModel(id);
        liveMenuOpen = false;
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Loader {
            id: content
            objectName: "liveContent"
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: AppStore.isLiveIdle ? readyLayout : sessionLayout
        }
        LiveControlBar {
            visible: AppStore.recording
            Layout.fillWidth: true
        }
    }

    Component {
        id: readyLayout
        LiveReadyLayout {
            liveView: view
        }
    }
    Component {
        id: sessionLayout
        LiveSessionLayout {}
    }
}
