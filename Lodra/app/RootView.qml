import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lodra

// The whole content of the main window: sidebar, draggable divider, the
// content column with its title bar and the current screen, the onboarding
// and sign-in overlays, the toast, the delete confirmation and the update
// window. It keeps no state of its own; everything lives in the store.
Item {
    id: root

    // How long the toast takes to come in and to go (injectable for tests).
    property int toastInMs: 180
    property int toastOutMs: 250
    readonly property var t: Texts.strings

    // Each time the root is shown it runs the store's bootstrap; the store
    // does its start-up work only the first time.
    onVisibleChanged: if (visible) AppStore.bootstrap()
    Component.onCompleted: if (visible) AppStore.bootstrap()

    RowLayout {
        id: mainRow
        anchors.fill: parent
        spacing: 0

        SidebarView {
            Layout.fillHeight: true
            Layout.preferredWidth: AppStore.preferences.sidebarWidth
            Layout.minimumWidth: AppStore.preferences.sidebarWidth
            Layout.maximumWidth: AppStore.preferences.sidebarWidth
        }

        Rectangle {
            id: divider
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            color: Theme.ink09
            z: 1

            // A 9-point handle centred on the 1-point line; dragging it sets
            // the sidebar width from the pointer's position in the window.
            MouseArea {
                id: dividerHandle
                objectName: "dividerHandle"
                width: 9
                height: parent.height
                anchors.horizontalCenter: parent.horizontalCenter
                cursorShape: Qt.SizeHorCursor
                preventStealing: true
                // The width follows the pointer; the release saves it once.
                onPositionChanged: mouse => {
                    if (pressed)
                        AppStore.preferences.dragSidebarWidth(mapToItem(root, mouse.x, 0).x);
                }
                onReleased: AppStore.preferences.endSidebarDrag()
                onCanceled: AppStore.preferences.endSidebarDrag()
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: "white"

            ColumnLayout {
                anchors.fill: parent
                spacing: 0

                Item {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 58
                    UiText {
                        objectName: "titleText"
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.leftMargin: 20
                        anchors.rightMargin: 20
                        anchors.verticalCenter: parent.verticalCenter
                        text: AppStore.currentTitle
                        size: 15.5
                        weight: Font.Bold
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                }
                Rectangle {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 1
                    color: Theme.ink09
                }
                // A fresh screen for every view, so its menus and pickers
                // start closed each time it is shown; only the one shown is
                // built. What a screen scrolls stays below the title row and
                // its divider (menus and tooltips open in the window's
                // overlay, outside this clip).
                Loader {
                    id: screen
                    objectName: "screen"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    sourceComponent: root.screenFor(AppStore.view)
                    // The same component for two views still gives a new
                    // screen: reload whenever the view changes.
                    property string view: AppStore.view
                    onViewChanged: {
                        active = false;
                        active = true;
                    }
                }
            }
        }
    }

    // The screen of each view. Each screen gets the objects it shows beside
    // its own from here.
    function screenFor(view) {
        switch (view) {
        case "files":
            return filesScreen;
        case "history":
            return historyScreen;
        case "detail":
            return detailScreen;
        case "dictation":
            return dictationScreen;
        case "settings":
            return settingsScreen;
        default:
            return liveScreen;
        }
    }
    Component {
        id: liveScreen
        LiveView {
            models: AppStore.models
            records: AppStore.records
        }
    }
    Component {
        id: filesScreen
        FilesView {
            models: AppStore.models
        }
    }
    Component {
        id: historyScreen
        HistoryView {}
    }
    Component {
        id: detailScreen
        DetailView {}
    }
    Component {
        id: dictationScreen
        DictationHistoryView {
            records: AppStore.records
        }
    }
    Component {
        id: settingsScreen
        SettingsView {}
    }

    // The onboarding and the sign-in gate lay over everything; the sign-in
    // gate, last, covers the onboarding. The gate appears only in a build
    // that offers sign-in, and stays loaded while it fades out.
    Loader {
        id: onboarding
        objectName: "onboardingSlot"
        anchors.fill: parent
        // Kept while it fades out, so the fade shows.
        active: AppStore.preferences.showOnboarding || opacity > 0
        sourceComponent: OnboardingView {
            models: AppStore.models
            dictation: AppStore.dictation
            inputs: AppStore.inputs
        }
        opacity: AppStore.preferences.showOnboarding ? 1 : 0
        Behavior on opacity {
            NumberAnimation {
                duration: 300
                easing.type: Easing.InOutQuad
            }
        }
    }
    Loader {
        id: signInGate
        objectName: "signInSlot"
        readonly property bool shown: AppStore.account.signInAvailable && !AppStore.account.currentUser
        anchors.fill: parent
        active: shown || opacity > 0
        visible: opacity > 0
        opacity: shown ? 1 : 0
        sourceComponent: LoginGateView {}
        Behavior on opacity {
            NumberAnimation {
                duration: 300
                easing.type: Easing.InOutQuad
            }
        }
    }

    ToastView {
        id: toast
        objectName: "toast"
        message: AppStore.toaster.text
        maximumWidth: root.width - 80
        anchors.horizontalCenter: parent.horizontalCenter
        y: AppStore.toaster.visible ? root.height - height - 22 : root.height
        opacity: AppStore.toaster.visible ? 1 : 0
        visible: opacity > 0
        Behavior on y {
            NumberAnimation {
                duration: AppStore.toaster.visible ? root.toastInMs : root.toastOutMs
                easing.type: AppStore.toaster.visible ? Easing.OutQuad : Easing.InQuad
            }
        }
        Behavior on opacity {
            NumberAnimation {
                duration: AppStore.toaster.visible ? root.toastInMs : root.toastOutMs
                easing.type: AppStore.toaster.visible ? Easing.OutQuad : Easing.InQuad
            }
        }
    }

    DeleteConfirmation {
        id: deleteConfirmation
        anchors.centerIn: parent
    }

    UpdateDialog {
        id: updateDialog
        anchors.centerIn: parent
    }
}
