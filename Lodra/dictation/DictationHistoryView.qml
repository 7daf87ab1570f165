import QtQuick
import QtQuick.Controls
import Lodra

// The saved hotkey dictations, by day, newest first, with a search field and
// a date-range filter. The rows come from the records' dictation list (its
// "dayLabel" role makes the day sections); the search and the range live in
// the store.
Item {
    id: page
    required property RecordLibrary records
    objectName: "dictationHistory"
    property bool showCalendar: false
    readonly property var range: page.records.dictationDateRange
    readonly property var dictations: page.records.dictation
    readonly property string hotkeyText: AppStore.dictation.hotkeyText
    // Every dictation, whatever the search or the range.
    readonly property int totalCount: page.records.all.count - page.records.transcriptCount
    readonly property real columnWidth: Math.min(760, width - 64)

    function rangeLabel() {
        if (range === undefined)
            return Texts.strings.dictAllTime;
        const a = page.records.dayLabel(range.start), b = page.records.dayLabel(range.end);
        return a === b ? a : a + " \u2013 " + b;
    }

    ListView {
        id: list
        objectName: "dictationList"
        anchors.fill: parent
        model: page.dictations
        reuseItems: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        header: Item {
            width: list.width
            implicitHeight: column.implicitHeight + 24
            Column {
                id: column
                y: 24
                x: (parent.width - width) / 2
                width: page.columnWidth
                spacing: 0

                // Header
                Column {
                    spacing: 8
                    UiText {
                        text: Texts.strings.navDictation
                        size: 26
                        weight: Font.DemiBold
                        font.family: "Noto Serif CJK SC"
                    }
                    Row {
                        spacing: 10
                        UiText {
                            objectName: "dictationCount"
                            anchors.verticalCenter: parent.verticalCenter
                            // No count before the records are read.
                            visible: page.records.loaded
                            text: Texts.strings.recordsCount(page.totalCount)
                            size: 12.5
                            color: Theme.ink45
                        }
                        Rectangle {
                            anchors.verticalCenter: parent.verticalCenter
                            width: hint.implicitWidth + 20
                            height: hint.implicitHeight + 6
                            radius: height / 2
                            color: Theme.panelGray
                            border.width: 1
                            border.color: Theme.ink09
                            UiText {
                                id: hint
                                anchors.centerIn: parent
                                text: Texts.strings.dictKbdHint(page.hotkeyText)
                                size: 11.5
                                color: Theme.ink55
                            }
                        }
                    }
                }

                Item { width: 1; height: 16 }

                // Search row
                Row {
                    width: parent.width
                    spacing: 10

                    Rectangle {
                        width: parent.width - rangeButton.width - 10
                        height: 38
                        radius: 10
                        color: "white"
                        border.width: 1
                        border.color: Theme.ink16
                        Symbol {
                            id: glass
                            x: 12
                            anchors.verticalCenter: parent.verticalCenter
                            name: "magnifyingglass"
                            size: 13
                            weight: Font.Medium
                            color: Theme.ink45
                        }
                        TextField {
                            id: search
                            objectName: "dictationSearch"
                            anchors.left: glass.right
                            anchors.leftMargin: 8
                            anchors.right: clearSearch.visible ? clearSearch.left : parent.right
                            anchors.rightMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            background: null
                            padding: 0
                            font.family: Theme.fontFamily
                            font.pixelSize: 14
                            placeholderText: Texts.strings.dictSearchPlaceholder
                            text: page.records.dictationSearch
                            onTextEdited: page.records.dictationSearch = text
                        }
                        Symbol {
                            id: clearSearch
                            visible: page.records.dictationSearch.length > 0
                            anchors.right: parent.right
                            anchors.rightMargin: 12
                            anchors.verticalCenter: parent.verticalCenter
                            name: "xmark.circle.fill"
                            size: 12
                            color: Theme.ink32
                            TapHandler { onTapped: page.records.dictationSearch = "" }
                        }
                    }

                    Rectangle {
                        id: rangeButton
                        objectName: "dictationRangeButton"
                        readonly property bool set: page.range !== undefined
                        width: rangeRow.implicitWidth + 24
                        height: 38
                        radius: 10
                        color: set ? Theme.accentTint : "white"
                        border.width: 1
                        border.color: set ? Qt.rgba(0, 0x55 / 255, 0xB3 / 255, 0.35) : Theme.ink16
                        Clickable {
                            anchors.fill: parent
                            shape: "rounded"
                            cornerRadius: 10
                            onClicked: page.showCalendar = !page.showCalendar
                        }
                        Row {
                            id: rangeRow
                            anchors.centerIn: parent
                            spacing: 7
                            Symbol {
                                anchors.verticalCenter: parent.verticalCenter
                                name: "calendar"
                                size: 12
                                weight: Font.Medium
                                color: rangeButton.set ? Theme.accentInk : Theme.ink45
                            }
                            UiText {
                                anchors.verticalCenter: parent.verticalCenter
                                text: page.rangeLabel()
                                size: 12.5
                                weight: Font.DemiBold
                                color: rangeButton.set ? Theme.accentInk : Theme.ink55
                            }
                            // Its own button over the range button's: a click
                            // here clears the range and opens nothing.
                            Symbol {
                                visible: rangeButton.set
                                anchors.verticalCenter: parent.verticalCenter
                                name: "xmark.circle.fill"
                                size: 12
                                color: Theme.ink32
                                Clickable {
                                    objectName: "dictationRangeClear"
                                    anchors.fill: parent
                                    anchors.margins: -3
                                    shape: "circle"
                                    onClicked: page.records.clearDictationDateRange()
                                }
                            }
                        }

                        Popup {
                            id: calendarPopup
                            y: parent.height + 6
                            x: parent.width - width
                            padding: 0
                            visible: page.showCalendar
                            closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
                            onClosed: page.showCalendar = false
                            background: Rectangle {
                                radius: 10
                                color: "white"
                                border.width: 1
                                border.color: Theme.ink09
                            }
                            // A fresh calendar on every opening: this month,
                            // nothing pending. Picking days keeps it open;
                            // the button or a click outside closes it.
                            contentItem: Loader {
                                active: calendarPopup.visible
                                sourceComponent: RangeCalendar {
                                    records: page.records
                                }
                            }
                        }
                    }
                }
            }
        }

        section.property: "dayLabel"
        section.delegate: Item {
            required property string section
            width: list.width
            height: caption.implicitHeight + 22 + 6
            UiText {
                id: caption
                x: (parent.width - page.columnWidth) / 2
                y: 22
                leftPadding: 4
                text: parent.section
                size: 12
                weight: Font.DemiBold
                color: Theme.ink45
            }
        }

        // One row of a day's card. The card is a rounded white rectangle
        // drawn in pieces: each row shows its own slice of it, with the
        // corners only at the day's first and last rows.
        delegate: Item {
            id: entry
            required property string recordId
            required property string joinedText
            required property date date
            required property var duration
            required property bool unsaved
            readonly property bool first: ListView.section !== ListView.previousSection
            readonly property bool last: ListView.section !== ListView.nextSection
            width: list.width
            height: row.implicitHeight

            Item {
                id: slice
                x: (parent.width - page.columnWidth) / 2
                width: page.columnWidth
                height: parent.height
                clip: true
                Rectangle {
                    id: card
                    y: entry.first ? 0 : -20
                    width: parent.width
                    height: parent.height + (entry.first ? 0 : 20) + (entry.last ? 0 : 20)
                    radius: 12
                    color: "white"
                }
                DictationRow {
                    id: row
                    actions: page.records.actions
                    width: parent.width
                    recordId: entry.recordId
                    text: entry.joinedText
                    date: entry.date
                    duration: entry.duration
                    unsaved: entry.unsaved
                }
                Rectangle {
                    visible: !entry.first
                    x: 16
                    width: parent.width - 32
                    height: 1
                    color: Theme.ink07
                }
                // The card's edge over the row, so a row under the pointer
                // keeps it.
                Rectangle {
                    x: card.x
                    y: card.y
                    width: card.width
                    height: card.height
                    radius: card.radius
                    color: "transparent"
                    border.width: 1
                    border.color: Theme.ink09
                }
            }
        }

        footer: Item {
            width: list.width
            implicitHeight: empty.visible ? empty.implicitHeight + 40 : 40
            UiText {
                id: empty
                objectName: "dictationEmptyText"
                // Not before the records are read: they may hold dictations.
                visible: page.records.loaded && page.dictations.count === 0
                x: (parent.width - width) / 2
                width: page.columnWidth
                topPadding: 64
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: page.totalCount > 0 ? Texts.strings.dictNoMatches : Texts.strings.dictEmptyHint(page.hotkeyText)
                size: 13
                color: Theme.ink45
            }
        }
    }
}
