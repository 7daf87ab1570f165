import QtQuick
import QtQuick.Layouts
import Lodra

// Speaker separation and keeping the audio of live sessions.
SettingsCard {
    objectName: "transcriptionCard"
    readonly property var t: Texts.strings

    SettingsRow {
        title: t.setDiar
        detail: t.setDiarDesc
        SettingsToggle {
            objectName: "diarizationToggle"
            value: AppStore.preferences.diarization
            onFlipped: on => AppStore.preferences.diarization = on
        }
    }
    SettingsDivider {}
    SettingsRow {
        title: t.setSaveAudio
        detail: t.setSaveAudioDesc
        SettingsToggle {
            objectName: "saveAudioToggle"
            value: AppStore.preferences.saveAudio
            onFlipped: on => AppStore.preferences.saveAudio = on
        }
    }
}
