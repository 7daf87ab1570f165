import QtQuick
import QtQuick.Layouts
import Lodra

// The models on disk: a banner with the storage they take, then one row per
// catalog model (components never; hidden models only once installed) with
// the control its install state calls for.
SettingsCard {
    objectName: "modelsCard"
    readonly property var t: Texts.strings

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: banner.implicitHeight + 18
        color: Qt.rgba(0, 0, 0, 0.018)

        RowLayout {
            id: banner
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            anchors.topMargin: 9
            anchors.bottomMargin: 9
            spacing: 6
            Symbol {
                name: "lock"
                size: 10
                weight: Font.Medium
                color: Theme.ink45
            }
            UiText {
                Layout.fillWidth: true
                text: t.modelsBanner
                size: 11
                color: Theme.ink45
                wrapMode: Text.Wrap
            }
            UiText {
                objectName: "storageLabel"
                text: AppStore.models.storageLabel
                font.family: Theme.monoFamily
                size: 11
                color: Theme.ink45
                maximumLineCount: 1
            }
        }
    }
    Repeater {
        model: AppStore.models.modelList
        delegate: ColumnLayout {
            id: entry
            required property var model
            Layout.fillWidth: true
            spacing: 0
            SettingsDivider {}
            SettingsModelRow {
                Layout.fillWidth: true
                row: entry.model
            }
        }
    }
}
