import QtQuick
import Lodra

// The month calendar of the dictation history's date filter. Taps alternate:
// the first starts a range (and lifts the one set, so every dictation shows
// while the second is awaited), the second sets the range between the two
// days, whole days, in either order. The calendar stays open for another
// choice; its popover's owner closes it. Days with dictations carry a dot.
Item {
    id: cal
    required property RecordLibrary records
    // The store's clock: the calendar opens on its month and marks its day.
    readonly property var now: cal.records.now()
    property date month: now
    property var pendingStart: null
    readonly property var range: cal.records.dictationDateRange
    readonly property var cells: CalendarGrid.cells(month)
    readonly property var days: cal.records.dictationDays

    width: 268
    implicitWidth: 268
    implicitHeight: column.implicitHeight + 28

    function pick(dayStart) {
        if (pendingStart === null) {
            pendingStart = dayStart;
            cal.records.clearDictationDateRange();
        } else {
            cal.records.setDictationDateRange(pendingStart, dayStart);
            pendingStart = null;
        }
    }
    function clearSelection() {
        cal.records.clearDictationDateRange();
        pendingStart = null;
    }

    Column {
        id: column
        x: 14
        y: 14
        width: parent.width - 28
        spacing: 10

        Item {
            width: parent.width
            height: 24
            Repeater {
                model: [-1, 1]
                Item {
                    required property int modelData
                    width: 24
                    height: 24
                    x: modelData < 0 ? 0 : parent.width - width
                    HoverBackground { anchors.fill: parent; radiusHint: 12 }
                    Symbol {
                        anchors.centerIn: parent
                        name: modelData < 0 ? "chevron.left" : "chevron.right"
                        size: 11
                        weight: Font.DemiBold
                        color: Theme.ink66
                    }
                    Clickable {
                        anchors.fill: parent
                        shape: "circle"
                        onClicked: cal.month = CalendarGrid.shiftMonth(cal.month, modelData)
                    }
                }
            }
            UiText {
                anchors.centerIn: parent
                text: CalendarGrid.monthTitle(cal.month, Texts.language)
                size: 13
                weight: Font.Bold
            }
        }

        Row {
            width: parent.width
            Repeater {
                model: CalendarGrid.weekdaySymbols(Texts.language)
                UiText {
                    required property string modelData
                    width: column.width / 7
                    horizontalAlignment: Text.AlignHCenter
                    text: modelData
                    size: 10.5
                    weight: Font.DemiBold
                    color: Theme.ink32
                }
            }
        }

        Grid {
            columns: 7
            rowSpacing: 2
            width: parent.width
            Repeater {
                model: cal.cells
                Item {
                    id: cell
                    required property var modelData
                    readonly property bool blank: modelData === null || modelData === undefined
                    objectName: blank ? "" : "calendarDay:" + modelData.day
                    readonly property var dayStart: blank ? null : modelData.date
                    readonly property bool endpoint: !blank && ((cal.pendingStart !== null && CalendarGrid.sameDay(cal.pendingStart, dayStart))
                        || (cal.range !== undefined && (CalendarGrid.sameDay(cal.range.start, dayStart) || CalendarGrid.sameDay(cal.range.end, dayStart))))
                    readonly property bool inRange: !blank && cal.range !== undefined && CalendarGrid.dayInRange(dayStart, cal.range.start, cal.range.end)
                    readonly property bool today: !blank && CalendarGrid.sameDay(dayStart, cal.now)
                    readonly property bool marked: !blank && CalendarGrid.dayIn(dayStart, cal.days)
                    width: column.width / 7
                    height: 30

                    Rectangle {
                        visible: !cell.blank
                        anchors.fill: parent
                        radius: 7
                        color: cell.endpoint ? Theme.accentBlue : (cell.inRange ? Theme.accentTint : "transparent")
                        border.width: cell.today && !cell.endpoint ? 1 : 0
                        border.color: Theme.ink16
                    }
                    Column {
                        visible: !cell.blank
                        anchors.centerIn: parent
                        spacing: 1
                        UiText {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: cell.blank ? "" : cell.modelData.day
                            size: 12
                            weight: cell.endpoint ? Font.Bold : Font.Medium
                            color: cell.endpoint ? "white" : Theme.ink
                        }
                        Rectangle {
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: 3
                            height: 3
                            radius: 1.5
                            color: cell.endpoint ? "white" : Theme.accentBlue
                            opacity: cell.marked ? 1 : 0
                        }
                    }
                    Clickable {
                        enabled: !cell.blank
                        anchors.fill: parent
                        onClicked: cal.pick(cell.dayStart)
                    }
                }
            }
        }

        Item {
            width: parent.width
            height: clearText.implicitHeight + 2
            UiText {
                id: clearText
                objectName: "calendarClear"
                y: 2
                text: Texts.strings.clearBtn
                size: 12
                weight: Font.DemiBold
                color: cal.range === undefined && cal.pendingStart === null ? Theme.ink32 : Theme.ink66
                Clickable {
                    anchors.fill: parent
                    onClicked: cal.clearSelection()
                }
            }
        }
    }
}
