import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lodra

// The transcript view: one saved record with its summary, copy and export
// buttons, a player for its audio when there is any, and its segments with
// speaker badges, names, times and selectable text. A record that is not on
// disk (its save failed) says so above them, whether it is kept or lost at
// quit, with Save again. Everything comes from the store's selected record;
// the view keeps nothing of its own.
Item {
    id: screen
    objectName: "detailView"
    readonly property var t: Texts.strings
    readonly property var record: AppStore.records.actions.selectedRecord
    // The file the player plays; empty: no player. A new file gets a new
    // player (the string changes only when the file does).
    readonly property string audioUrl: record ? AppStore.records.actions.audioFileURLById(record.id).toString() : ""
    readonly property real columnWidth: Math.max(0, Math.min(760, width - 64))
    readonly property real columnX: (width - columnWidth) / 2

    ListView {
        id: list
        objectName: "segmentList"
        anchors.fill: parent
        model: AppStore.records.actions.selectedSegments
        spacing: 24
        // No current row: a view gives its current row the keyboard focus,
        // which would take it from the search field (and from a selection).
        currentIndex: -1
        keyNavigationEnabled: false
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        header: Item {
            width: list.width
            implicitHeight: top.implicitHeight + 24 + 24
            ColumnLayout {
                id: top
                x: screen.columnX
                y: 24
                width: screen.columnWidth
                spacing: 0

                ScreenBackButton {
                    objectName: "detailBack"
                }
                UiText {
                    objectName: "detailTitle"
                    Layout.topMargin: 14
                    Layout.fillWidth: true
                    text: screen.record ? screen.record.title : ""
                    size: 24
                    weight: Font.Bold
                    wrapMode: Text.Wrap
                }
                UiText {
                    objectName: "detailSummary"
                    Layout.topMargin: 6
                    Layout.fillWidth: true
                    text: screen.record ? screen.record.summary : ""
                    size: 12.5
                    color: Theme.ink45
                    wrapMode: Text.Wrap
                }
                Rectangle {
                    objectName: "unsavedNote"
                    visible: screen.record ? screen.record.unsaved : false
                    Layout.topMargin: 14
                    Layout.fillWidth: true
                    implicitHeight: visible ? unsavedRow.implicitHeight + 20 : 0
                    radius: 10
                    color: Theme.dangerTint
                    RowLayout {
                        id: unsavedRow
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.leftMargin: 14
                        anchors.rightMargin: 10
                        spacing: 10
                        Symbol {
                            Layout.alignment: Qt.AlignTop
                            Layout.topMargin: 2
                            name: "exclamationmark.triangle"
                            size: 13
                            weight: Font.DemiBold
                            color: Theme.danger
                        }
                        UiText {
                            objectName: "unsavedNoteText"
                            Layout.fillWidth: true
                            // What becomes of it, then why the disk did not take it.
                            text: (screen.record && screen.record.unsavedKept ? screen.t.unsavedKeptNote : screen.t.unsavedLostNote)
                                  + (screen.record && screen.record.unsavedWhy ? "\n" + screen.record.unsavedWhy : "")
                            size: 13
                            color: Theme.ink72
                            wrapMode: Text.Wrap
                        }
                        PillButton {
                            objectName: "saveAgainButton"
                            Layout.alignment: Qt.AlignVCenter
                            label: screen.t.jobSaveAgain
                            style: "filled"
                            size: 12
                            onAction: AppStore.records.actions.saveAgainById(screen.record.id)
                        }
                    }
                }
                RowLayout {
                    Layout.topMargin: 16
                    spacing: 8
                    PillButton {
                        objectName: "copyAllButton"
                        label: screen.t.copyAll
                        icon: "doc.on.doc"
                        style: "filled"
                        size: 12
                        onAction: AppStore.records.actions.copyAll()
                    }
                    PillButton {
                        objectName: "exportTxtButton"
                        label: screen.t.expTxt
                        icon: "arrow.down.circle"
                        style: "filled"
                        size: 12
                        onAction: AppStore.records.actions.exportTXT()
                    }
                    PillButton {
                        objectName: "exportSrtButton"
                        label: screen.t.expSrt
                        icon: "arrow.down.circle"
                        style: "filled"
                        size: 12
                        onAction: AppStore.records.actions.exportSRT()
                    }
                }
                // One bar per file: the model changes only with the URL.
                Repeater {
                    objectName: "playerSlot"
                    model: screen.audioUrl.length > 0 ? [screen.audioUrl] : []
                    AudioPlayerBar {
                        required property string modelData
                        Layout.topMargin: 16
                        Layout.fillWidth: true
                        source: modelData
                        soundLength: screen.record ? screen.record.duration : 0
                    }
                }
                Rectangle {
                    Layout.topMargin: 20
                    Layout.fillWidth: true
                    Layout.preferredHeight: 1
                    color: Theme.ink09
                }
            }
        }

        delegate: SegmentRow {
            x: screen.columnX
            width: screen.columnWidth
        }

        footer: Item {
            width: list.width
            height: 40
        }
    }

    // One segment: the speaker's badge and name when it has one, its time,
    // and its text, which the user can select and copy.
    component SegmentRow: Item {
        id: row
        objectName: "segmentRow"
        required property string time
        required property var speaker
        required property string text
        readonly property bool hasSpeaker: speaker !== null && speaker !== undefined
        readonly property var colors: hasSpeaker ? Theme.speakerColors(speaker) : null

        implicitHeight: content.implicitHeight

        RowLayout {
            id: content
            width: parent.width
            spacing: 14
            Rectangle {
                objectName: "speakerBadge"
                visible: row.hasSpeaker
                Layout.alignment: Qt.AlignTop
                implicitWidth: 30
                implicitHeight: 30
                radius: 15
                antialiasing: true
                color: row.colors ? row.colors.background : "transparent"
                UiText {
                    anchors.centerIn: parent
                    text: row.hasSpeaker ? String(row.speaker) : ""
                    size: 12
                    weight: Font.Bold
                    color: row.colors ? row.colors.foreground : Theme.ink
                }
            }
            ColumnLayout {
                Layout.alignment: Qt.AlignTop
                Layout.fillWidth: true
                Layout.minimumWidth: 0
                spacing: 4
                RowLayout {
                    spacing: 9
                    UiText {
                        objectName: "speakerName"
                        visible: row.hasSpeaker
                        Layout.alignment: Qt.AlignBaseline
                        text: row.hasSpeaker ? screen.t.spName(row.speaker) : ""
                        size: 13
                        weight: Font.Bold
                    }
                    UiText {
                        Layout.alignment: Qt.AlignBaseline
                        text: row.time
                        font.family: Theme.monoFamily
                        size: 12
                        color: Theme.ink32
                    }
                }
                TextEdit {
                    objectName: "segmentText"
                    Layout.fillWidth: true
                    text: row.text
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    font.family: Theme.familyFor(text)
                    font.pixelSize: 16
                    color: Theme.ink72
                    selectionColor: Theme.accentTint
                    selectedTextColor: Theme.ink
                }
            }
        }
    }
}
