import QtQuick
import QtQuick.Layouts
import Lodra

// Hotkey dictation: on or off, the hotkey, the indicator's look, how long
// dictations are kept, and, while global input is unavailable, why and what
// can be done about it on this desktop.
SettingsCard {
    id: card
    required property Preferences preferences
    objectName: "dictationCard"
    readonly property var t: Texts.strings

    SettingsRow {
        title: t.setDictEnable
        detail: t.setDictEnableDesc
        SettingsToggle {
            objectName: "dictationToggle"
            value: card.preferences.dictationEnabled
            onFlipped: on => card.preferences.dictationEnabled = on
        }
    }
    SettingsDivider {}
    SettingsRow {
        title: t.setDictHotkey
        detail: t.setDictHotkeyDesc
        HotkeyRecorderButton {}
    }
    SettingsDivider {}
    SettingsRow {
        title: t.setDictStyle
        detail: t.setDictStyleDesc
        SettingsSegments {
            objectName: "dotStyleSwitcher"
            options: [{ label: card.t.dictStyleClassic, value: "classic" }, { label: card.t.dictStylePulse, value: "pulse" }]
            current: card.preferences.dictationDotStyle
            onPicked: value => card.preferences.dictationDotStyle = value
        }
    }
    SettingsDivider {}
    SettingsRow {
        title: t.setDictRetention
        detail: t.setDictRetentionDesc
        SettingsSegments {
            objectName: "retentionSwitcher"
            options: card.preferences.retentionChoices.map(days => ({ label: card.t.retentionDaysLabel(days), value: days }))
            current: card.preferences.dictationRetentionDays
            onPicked: value => card.preferences.dictationRetentionDays = value
        }
    }
    SettingsDivider {
        visible: !AppStore.dictation.axTrusted
    }
    Item {
        objectName: "globalInputRow"
        visible: !AppStore.dictation.axTrusted
        Layout.fillWidth: true
        implicitHeight: visible ? issueRow.implicitHeight + 24 : 0

        RowLayout {
            id: issueRow
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            anchors.topMargin: 12
            anchors.bottomMargin: 12
            spacing: 10

            Symbol {
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 1
                name: "exclamationmark.triangle"
                size: 13
                color: "#FF9500"
            }
            // X11 has no permission to grant: the row says what stands in
            // the way and what the user can do instead.
            SettingsRowText {
                Layout.fillWidth: true
                objectName: "globalInputText"
                title: card.t.setDictPerm
                detail: AppStore.dictation.axIssueText.length > 0 ? AppStore.dictation.axIssueText : card.t.setDictPermDesc
            }
        }
    }
}
