import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lodra

// The history screen: every live and file transcript, with a search field
// and All / Live / Files chips over the store's history list. Rows are made
// as they scroll into view. The search text and the chip live in the store,
// so they are still there when the user comes back. While the records
// folder is not used, a note says so above the list; while a recovery runs,
// a line says so.
Item {
    id: screen
    objectName: "historyView"
    readonly property var t: Texts.strings
    readonly property var history: AppStore.records.history
    // The column: at most 760 wide, 32 from the edges, centred.
    readonly property real columnWidth: Math.max(0, Math.min(760, width - 64))
    readonly property real columnX: (width - columnWidth) / 2
    // Live sessions a crash cut short are being recovered (the screen that
    // shows this one says so): they are not listed yet.
    property bool recovering: false

    ListView {
        id: list
        objectName: "historyList"
        anchors.fill: parent
        model: screen.history
        // No current row: a view gives its current row the keyboard focus,
        // which would take it from the search field (and from a selection).
        currentIndex: -1
        keyNavigationEnabled: false
        // Rows leaving the view are kept for the next ones: a search that
        // swaps every visible row then builds none.
        reuseItems: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        header: Item {
            width: list.width
            implicitHeight: top.implicitHeight + 24 + 8
            ColumnLayout {
                id: top
                x: screen.columnX
                y: 24
                width: screen.columnWidth
                spacing: 0

                ScreenBackButton {
                    objectName: "historyBack"
                }

                RowLayout {
                    Layout.topMargin: 14
                    Layout.fillWidth: true
                    spacing: 10
                    UiText {
                        Layout.alignment: Qt.AlignBaseline
                        text: screen.t.historyHeader
                        font.family: "Noto Serif CJK SC"
                        size: 26
                        weight: Font.DemiBold
                    }
                    UiText {
                        objectName: "historyCount"
                        Layout.alignment: Qt.AlignBaseline
                        // No count before the records are read.
                        visible: AppStore.records.loaded
                        text: screen.t.recordsCount(screen.history.count)
                        size: 12.5
                        color: Theme.ink45
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                }

                // While the records are not used: why the list holds
                // only what was made since the start, and none of it saved.
                UnusedFolderNote {
                    objectName: "historyUnusedFolderNote"
                    records: AppStore.records
                    Layout.topMargin: 14
                    Layout.fillWidth: true
                }

                // While a recovery runs, whatever the list holds: another
                // transcript is on its way into it.
                UiText {
                    objectName: "historyRecovering"
                    visible: screen.recovering
                    Layout.topMargin: 10
                    Layout.fillWidth: true
                    text: screen.t.historyRecovering
                    size: 12.5
                    color: Theme.ink45
                    wrapMode: Text.Wrap
                }

                // The search field
                Rectangle {
                    Layout.topMargin: 16
                    Layout.fillWidth: true
                    Layout.preferredHeight: 38
                    radius: 10
                    color: "white"
                    border.width: 1
                    border.color: Theme.ink16
                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 12
                        anchors.rightMargin: 12
                        spacing: 8
                        Symbol {
                            name: "magnifyingglass"
                            size: 13
                            weight: Font.Medium
                            color: Theme.ink45
                        }
                        TextField {
                            objectName: "historySearchField"
                            Layout.fillWidth: true
                            background: null
                            padding: 0
                            font.family: Theme.fontFamily
                            font.pixelSize: 14
                            color: Theme.ink
                            placeholderText: screen.t.searchPlaceholder
                            placeholderTextColor: Theme.ink32
                            selectByMouse: true
                            text: AppStore.records.historySearch
                            onTextEdited: AppStore.records.historySearch = text
                        }
                        Item {
                            objectName: "historySearchClear"
                            visible: AppStore.records.historySearch.length > 0
                            implicitWidth: 18
                            implicitHeight: 18
                            Symbol {
                                anchors.centerIn: parent
                                name: "xmark.circle.fill"
                                size: 12
                                color: Theme.ink32
                            }
                            Clickable {
                                anchors.fill: parent
                                shape: "circle"
                                onClicked: AppStore.records.historySearch = ""
                            }
                        }
                    }
                }

                RowLayout {
                    Layout.topMargin: 12
                    spacing: 8
                    FilterChip {
                        objectName: "chipAll"
                        label: screen.t.filterAll
                        value: ""
                    }
                    FilterChip {
                        objectName: "chipLive"
                        label: screen.t.filterLive
                        value: "live"
                    }
                    FilterChip {
                        objectName: "chipFile"
                        label: screen.t.filterFile
                        value: "file"
                    }
                }
            }
        }

        delegate: HistoryRow {
            x: screen.columnX
            width: screen.columnWidth
        }

        // Below an empty list: no transcripts at all, or none that match.
        footer: Item {
            width: list.width
            implicitHeight: empty.visible ? empty.implicitHeight + 64 + 40 : 40
            UiText {
                id: empty
                objectName: "historyEmptyText"
                // Not "no transcripts yet" while the records are not used:
                // the note above says why; nor while a recovery runs: the
                // line above says they are on their way.
                visible: AppStore.records.loaded && screen.history.count === 0
                    && (AppStore.records.unusedFolder === "" || AppStore.records.all.count > 0)
                    && (AppStore.records.all.count > 0 || !screen.recovering)
                x: screen.columnX
                y: 64
                width: screen.columnWidth
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: AppStore.records.all.count > 0 ? screen.t.noMatches : screen.t.historyEmpty
                size: 13
                color: Theme.ink45
            }
        }
    }

    // One of the All / Live / Files chips: black when chosen.
    component FilterChip: Item {
        id: chip
        property string label
        property string value
        readonly property bool selected: AppStore.records.historyFilter === value

        implicitWidth: chipText.implicitWidth + 26
        implicitHeight: chipText.implicitHeight + 8
        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: chip.selected ? Theme.ink : "white"
            border.width: chip.selected ? 0 : 1
            border.color: Theme.ink16
            antialiasing: true
        }
        UiText {
            id: chipText
            anchors.centerIn: parent
            text: chip.label
            size: 12
            weight: Font.Bold
            color: chip.selected ? "white" : Theme.ink66
        }
        Clickable {
            anchors.fill: parent
            shape: "capsule"
            onClicked: AppStore.records.historyFilter = chip.value
        }
    }

    // One transcript: origin icon, title and meta line, the time; a trash
    // button while the pointer is over it. A click opens the record.
    component HistoryRow: Item {
        id: row
        objectName: "historyRow"
        required property string recordId
        required property string title
        required property var duration
        required property string modelName
        required property string origin
        required property string timeLabel
        required property var charCount
        // Listed but not on disk (its save failed).
        required property bool unsaved
        // On the row itself, so that pressing the trash (a child) keeps it.
        readonly property bool hovering: rowHoverHandler.hovered
        readonly property bool isFile: origin === "file"

        implicitHeight: 52
        // A row put aside for reuse is hidden until it shows another record
        // (Qt 6.4 leaves it where it was); its menu, opened for this one,
        // goes.
        ListView.onPooled: {
            menu.close();
            row.visible = false;
        }
        ListView.onReused: row.visible = true

        HoverHandler {
            id: rowHoverHandler
        }
        HoverBackground {
            id: rowHover
            anchors.fill: parent
            idle: "transparent"
            hover: Theme.ink05
            radiusHint: 10
        }
        Clickable {
            objectName: "historyRowArea"
            anchors.fill: parent
            shape: "rounded"
            cornerRadius: 10
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            onClicked: mouse => {
                if (mouse.button === Qt.RightButton)
                    menu.openAt(row, Qt.point(mouse.x, mouse.y));
                else
                    AppStore.records.actions.openRecordById(row.recordId);
            }
        }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 10
            anchors.rightMargin: 10
            spacing: 12

            Rectangle {
                implicitWidth: 34
                implicitHeight: 34
                radius: 17
                antialiasing: true
                color: row.isFile ? Theme.skyTint : Theme.accentTint
                Symbol {
                    objectName: "originIcon"
                    anchors.centerIn: parent
                    name: row.isFile ? "doc" : "waveform"
                    size: 13
                    weight: Font.Medium
                    color: row.isFile ? Theme.skyInk : Theme.accentInk
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.minimumWidth: 0
                spacing: 2
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    UiText {
                        Layout.fillWidth: true
                        text: row.title
                        size: 13.5
                        weight: Font.DemiBold
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    TagPill {
                        objectName: "historyUnsavedTag"
                        visible: row.unsaved
                        text: screen.t.unsavedTag
                        fg: Theme.danger
                        bg: Theme.dangerTint
                        size: 10.5
                    }
                }
                UiText {
                    Layout.fillWidth: true
                    text: screen.t.durationLabel(row.duration) + " · " + screen.t.charsCount(row.charCount) + " · " + row.modelName
                    size: 11.5
                    color: Theme.ink45
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
            Item {
                Layout.minimumWidth: 12
                Layout.preferredWidth: 12
            }
            Item {
                id: trash
                objectName: "rowDeleteButton"
                visible: row.hovering || trashArea.pressed
                implicitWidth: 26
                implicitHeight: 26
                HoverBackground {
                    id: trashHover
                    anchors.fill: parent
                    idle: "transparent"
                    hover: Theme.ink09
                    radiusHint: 13
                }
                Symbol {
                    anchors.centerIn: parent
                    name: "trash"
                    size: 12
                    weight: Font.Medium
                    color: Theme.danger
                }
                Clickable {
                    id: trashArea
                    anchors.fill: parent
                    shape: "circle"
                    onClicked: AppStore.records.actions.requestDelete(row.recordId)
                }
                ToolTip.visible: trashHover.hovering
                ToolTip.delay: 600
                ToolTip.text: screen.t.deleteBtn
            }
            UiText {
                text: row.timeLabel
                size: 12
                color: Theme.ink32
            }
        }
        Rectangle {
            x: 56
            width: parent.width - 56
            height: 1
            anchors.bottom: parent.bottom
            color: Theme.ink07
        }
        RecordMenuSlot {
            id: menu
            recordId: row.recordId
            unsaved: row.unsaved
        }
    }
}
