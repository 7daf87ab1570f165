import QtQuick
import QtQuick.Layouts
import Lodra

// The live-transcription page: the ready layout while no session is on
// screen, the session layout otherwise, and while recording the control bar
// underneath. It keeps only whether its two menus are open; everything else
// is the store's.
Item {
    id: view
    required property ModelCenter models
    required property RecordLibrary records
    objectName: "liveView"
    readonly property var t: Texts.strings

    property bool sourceMenuOpen: false
    property bool liveMenuOpen: false
    // How far above the window's bottom a toast must stay so as not to
    // cover the control bar (read by the root view).
    readonly property real toastClearance: controlBar.visible ? controlBar.height : 0

    // The source menu's rows: the device becomes the system's default input.
    function selectInputDevice(id) {
        AppStore.inputs.select(id);
        sourceMenuOpen = false;
    }
    // The model menu's rows: store, persist, warm up, punctuation check.
    function selectLiveModel(id) {
        view.models.chooseLiveModel(id);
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
            // The ready layout, or the session's, read when a session first
            // starts (the window's first frame needs none of it). The
            // binding's first value is a change too.
            property string phase: AppStore.live.isLiveIdle ? "ready" : "session"
            onPhaseChanged: {
                if (phase === "ready")
                    sourceComponent = readyLayout;
                else
                    setSource(Qt.resolvedUrl("LiveSessionLayout.qml"), {
                        models: view.models
                    });
            }
        }
        // Made when a session starts: the window's first frame needs none
        // of it (nor its spinner's style).
        Loader {
            id: controlBar
            Layout.fillWidth: true
            active: AppStore.live.recording
            visible: active
            source: Qt.resolvedUrl("LiveControlBar.qml")
        }
    }

    Component {
        id: readyLayout
        LiveReadyLayout {
            liveView: view
            models: view.models
            records: view.records
        }
    }
}
