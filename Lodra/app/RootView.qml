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
    // What the current screen keeps clear at its bottom (the live page's
    // controls while recording): the toast stays above it.
    readonly property real toastClearance: screen.item && screen.item.toastClearance !== undefined ? screen.item.toastClearance : 0

    // Each time the root is shown it runs the store's bootstrap; the store
    // does its start-up work only the first time.
    onVisibleChanged: if (visible) AppStore.bootstrap()
    Component.onCompleted: if (visible) AppStore.bootstrap()

    RowLayout {
        id: mainRow
        anchors.fill: parent
        spacing: 0

        // While a first run's onboarding covers the window, the sidebar and
        // the screen are made behind it a piece at a time, after its first
        // frame; otherwise at once, for the window's first frame.
        Loader {
            objectName: "sidebarSlot"
            Layout.fillHeight: true
            Layout.preferredWidth: AppStore.preferences.sidebarWidth
            Layout.minimumWidth: AppStore.preferences.sidebarWidth
            Layout.maximumWidth: AppStore.preferences.sidebarWidth
            asynchronous: AppStore.preferences.showOnboarding
            source: Qt.resolvedUrl("SidebarView.qml")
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
                // built, and a screen's file is read only when it is first
                // shown (the window's first frame waits for no other). What
                // a screen scrolls stays below the title row and its divider
                // (menus and tooltips open in the window's overlay, outside
                // this clip).
                Loader {
                    id: screen
                    objectName: "screen"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    asynchronous: AppStore.preferences.showOnboarding
                    // The same file for two views still gives a new screen:
                    // loaded again whenever the view changes (the binding's
                    // first value is such a change).
                    property string view: AppStore.view
                    onViewChanged: root.showScreen(view)
                    Component.onCompleted: if (source == "") root.showScreen(view)
                    // A screen that lists the records is told while the
                    // sessions a crash cut short are being recovered.
                    onLoaded: if (item.hasOwnProperty("recovering"))
                        item.recovering = Qt.binding(() => AppStore.live.recovering)
                }
            }
        }
    }

    // The screen of each view, with the objects it shows beside its own.
    function showScreen(view) {
        switch (view) {
        case "files":
            screen.setSource(Qt.resolvedUrl("../files/FilesView.qml"), {
                models: AppStore.models
            });
            break;
        case "history":
            screen.setSource(Qt.resolvedUrl("../records/HistoryView.qml"), {});
            break;
        case "detail":
            screen.setSource(Qt.resolvedUrl("../records/DetailView.qml"), {});
            break;
        case "dictation":
            screen.setSource(Qt.resolvedUrl("../dictation/DictationHistoryView.qml"), {
                records: AppStore.records
            });
            break;
        case "settings":
            screen.setSource(Qt.resolvedUrl("../settings/SettingsView.qml"), {});
            break;
        default:
            screen.setSource(Qt.resolvedUrl("../live/LiveView.qml"), {
                models: AppStore.models,
                records: AppStore.records
            });
        }
    }

    // The onboarding and the sign-in gate lay over everything; the sign-in
    // gate, last, covers the onboarding. The gate appears only in a build
    // that offers sign-in, and stays loaded while it fades out.
    Loader {
        id: onboarding
        objectName: "onboardingSlot"
        anchors.fill: parent
        // Kept while it fades out, so the fade shows. Its file is read
        // only when it is shown.
        active: AppStore.preferences.showOnboarding || opacity > 0
        Component.onCompleted: setSource(Qt.resolvedUrl("../settings/OnboardingView.qml"), {
            models: AppStore.models,
            dictation: AppStore.dictation,
            inputs: AppStore.inputs
        })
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
        source: Qt.resolvedUrl("../account/LoginGateView.qml")
        Behavior on opacity {
            NumberAnimation {
                duration: 300
                easing.type: Easing.InOutQuad
            }
        }
    }

    // The toast: centred in the window where that leaves the sidebar clear,
    // else moved right just so far, and never wider than the content column
    // with a margin each side, so it covers none of the sidebar's items
    // (its lines wrap instead). Over the onboarding or the sign-in gate,
    // which hide the sidebar, the whole width is its.
    readonly property real toastMargin: 40
    readonly property real toastFloor: AppStore.preferences.showOnboarding || signInGate.shown ? 0
                                                                                              : AppStore.preferences.sidebarWidth + 1
    ToastView {
        id: toast
        objectName: "toast"
        message: AppStore.toaster.text
        maximumWidth: root.width - root.toastFloor - 2 * root.toastMargin
        x: Math.max((root.width - width) / 2, root.toastFloor + root.toastMargin)
        y: AppStore.toaster.visible ? root.height - height - 22 - root.toastClearance : root.height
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

    // The dialogs are read and made the first time they are asked for,
    // then kept (so that their closing shows).
    Loader {
        objectName: "deleteConfirmationSlot"
        anchors.fill: parent
        active: !!AppStore.records.actions.pendingDelete || item !== null
        source: Qt.resolvedUrl("../records/DeleteConfirmation.qml")
    }
    Loader {
        objectName: "updateDialogSlot"
        anchors.fill: parent
        active: AppStore.updates.prompt.mode !== "hidden" || item !== null
        source: Qt.resolvedUrl("../updates/UpdateDialog.qml")
    }
}
