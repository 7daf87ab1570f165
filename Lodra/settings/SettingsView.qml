import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lodra

// The settings page: one scrolling column of titled cards — Account,
// General, Models, Transcription, Quick dictation — and the update footer
// below them. Every control acts on the store at once; the page keeps
// nothing of its own.
Flickable {
    id: page
    objectName: "settingsView"
    readonly property var t: Texts.strings

    clip: true
    contentWidth: width
    contentHeight: column.implicitHeight + 24 + 40
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {
        policy: ScrollBar.AlwaysOn
    }

    // Scrolls just enough to show `item` (a descendant of the page).
    function reveal(item) {
        const top = item.mapToItem(column, 0, 0).y + column.y;
        const bottom = top + item.height;
        if (top < contentY)
            contentY = top;
        else if (bottom > contentY + height)
            contentY = Math.min(bottom - height, Math.max(0, contentHeight - height));
    }

    ColumnLayout {
        id: column
        x: Math.max(32, (page.width - width) / 2)
        y: 24
        width: Math.max(0, Math.min(640, page.width - 64))
        spacing: 0

        SettingsSectionHeader {
            first: true
            text: page.t.setAccount
        }
        AccountCard {}
        SettingsSectionHeader {
            text: page.t.setGeneral
        }
        GeneralCard {}
        SettingsSectionHeader {
            text: page.t.setModels
        }
        ModelsCard {}
        SettingsSectionHeader {
            text: page.t.setTranscription
        }
        TranscriptionCard {}
        SettingsSectionHeader {
            text: page.t.setDictSection
        }
        DictationCard {
            preferences: AppStore.preferences
        }
        UpdateFooter {
            Layout.fillWidth: true
            Layout.topMargin: 20
        }
    }
}
