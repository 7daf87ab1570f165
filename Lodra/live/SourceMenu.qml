import QtQuick
import QtQuick.Layouts
import Lodra

// The microphone chip's menu: the system's inputs to choose from, or, with
// none, the way to the sound settings. Opens while the live screen's
// sourceMenuOpen is set.
Popover {
    id: menu
    objectName: "sourceMenu"
    required property Item liveView
    readonly property var t: Texts.strings
    readonly property bool noMicrophone: AppStore.inputs.inputDevices.length === 0

    shown: menu.liveView.sourceMenuOpen
    onDismissed: menu.liveView.sourceMenuOpen = false
    MenuCard {
        header: menu.t.srcHeader
        width: 290
        implicitWidth: 290
        Repeater {
            model: AppStore.inputs.inputDevices
            delegate: MenuRow {
                required property var modelData
                objectName: "sourceRow:" + modelData.id
                Layout.fillWidth: true
                title: modelData.name
                checked: !!AppStore.inputs.defaultInput && AppStore.inputs.defaultInput.id === modelData.id
                onAction: menu.liveView.selectInputDevice(modelData.id)
            }
        }
        // The devices cannot be listed: say so, and what helps.
        MenuRow {
            objectName: "listUnavailableRow"
            visible: AppStore.inputs.listUnavailable
            Layout.fillWidth: true
            icon: "exclamationmark.triangle"
            title: menu.t.srcUnavailable
            subtitle: menu.t.srcUnavailableHint(AppStore.inputs.unavailableFault)
            onAction: menu.liveView.sourceMenuOpen = false
        }
        // No microphone at all: say so, and offer the
        // sound settings where one can be switched on.
        MenuRow {
            objectName: "noMicrophoneRow"
            visible: menu.noMicrophone && !AppStore.inputs.listUnavailable
            Layout.fillWidth: true
            icon: "gearshape"
            title: menu.t.obMicSettings
            subtitle: menu.t.obMicMissing
            onAction: {
                menu.liveView.sourceMenuOpen = false;
                AppStore.inputs.requestMicrophone();
            }
        }
    }
}
