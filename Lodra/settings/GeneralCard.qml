import QtQuick
import QtQuick.Layouts
import Lodra

// The interface language and the folder for transcripts and exports.
SettingsCard {
    objectName: "generalCard"
    readonly property var t: Texts.strings

    SettingsRow {
        title: t.setLang
        detail: t.setLangDesc
        SettingsSegments {
            objectName: "languageSwitcher"
            // The two names stay the same in either language.
            options: [{ label: "English", value: "en" }, { label: "中文", value: "zh" }]
            current: Texts.language
            onPicked: value => AppStore.preferences.language = value
        }
    }
    SettingsDivider {}
    SettingsRow {
        title: t.setOutput
        detail: t.setOutputDesc
        UiText {
            objectName: "outputPath"
            Layout.maximumWidth: 220
            text: AppStore.preferences.outputDirDisplayPath
            font.family: Theme.monoFamily
            size: 12.5
            color: Theme.ink55
            elide: Text.ElideMiddle
            maximumLineCount: 1
        }
        PillButton {
            objectName: "changeOutputButton"
            label: t.setChange
            size: 12
            onAction: AppStore.preferences.chooseOutputDir()
        }
    }
}
