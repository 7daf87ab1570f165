pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lodra

// The left column: brand, navigation, the ten most recent transcripts with a
// view-all row, the update card and the settings item at the bottom.
Rectangle {
    id: sidebar
    readonly property var t: Texts.strings

    color: Theme.panelGray

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            Layout.preferredHeight: 40
        }

        // Brand
        RowLayout {
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.bottomMargin: 16
            spacing: 9
            WaveMark {
                barWidth: 1.5
                maxHeight: 22
            }
            UiText {
                text: "Lodra"
                size: 19
                weight: Font.Bold
            }
        }

        NavItem {
            objectName: "navLive"
            Layout.fillWidth: true
            symbol: "waveform"
            title: sidebar.t.navLive
            target: "live"
        }
        NavItem {
            objectName: "navFiles"
            Layout.fillWidth: true
            symbol: "doc.badge.ellipsis"
            title: sidebar.t.navFiles
            target: "files"
            badge: AppStore.files.pendingJobCount >= 1 ? sidebar.t.badge(AppStore.files.pendingJobCount) : ""
        }
        NavItem {
            objectName: "navDictation"
            Layout.fillWidth: true
            symbol: "bolt"
            title: sidebar.t.navDictation
            target: "dictation"
        }

        // Recents header
        RowLayout {
            objectName: "recentsHeader"
            visible: AppStore.records.recent.count > 0
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 20
            Layout.bottomMargin: 6
            spacing: 8
            UiText {
                text: sidebar.t.recentsHeader
                size: 12
                weight: Font.DemiBold
                color: Theme.ink45
            }
            Item {
                Layout.fillWidth: true
            }
            Item {
                id: viewAllArrow
                implicitWidth: 22
                implicitHeight: 22
                HoverBackground {
                    id: arrowHover
                    anchors.fill: parent
                    idle: "transparent"
                    hover: Theme.ink05
                    radiusHint: 11
                }
                Symbol {
                    anchors.centerIn: parent
                    name: "arrow.up.right"
                    size: 11
                    weight: Font.DemiBold
                    color: Theme.ink45
                }
                Clickable {
                    anchors.fill: parent
                    shape: "circle"
                    onClicked: AppStore.showHistory()
                }
                ToolTip.visible: arrowHover.hovering
                ToolTip.delay: 600
                ToolTip.text: sidebar.t.viewAll
            }
        }

        // While a recovery runs: another transcript is on its way into the
        // recents, whatever they hold now.
        UiText {
            objectName: "recentsRecovering"
            visible: AppStore.live.recovering
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: AppStore.records.recent.count > 0 ? 0 : 20
            Layout.bottomMargin: 6
            text: sidebar.t.historyRecovering
            size: 11.5
            color: Theme.ink45
            wrapMode: Text.Wrap
        }

        // While the records are not used: the recents are not saved.
        UnusedFolderNote {
            objectName: "recentsUnusedFolderNote"
            records: AppStore.records
            compact: true
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.topMargin: AppStore.records.recent.count > 0 ? 2 : 20
            Layout.bottomMargin: 6
        }

        // Recents
        ScrollView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            ScrollBar.vertical.policy: ScrollBar.AsNeeded
            contentWidth: availableWidth

            ColumnLayout {
                width: parent.width
                spacing: 1
                Repeater {
                    objectName: "recentRows"
                    model: AppStore.records.recent
                    delegate: RecordRow {
                        Layout.fillWidth: true
                    }
                }
                ViewAllRow {
                    visible: AppStore.records.recent.count > 0
                    Layout.fillWidth: true
                    label: sidebar.t.viewAll
                }
            }
        }

        UpdateCard {
            Layout.fillWidth: true
        }

        NavItem {
            objectName: "navSettings"
            Layout.fillWidth: true
            Layout.bottomMargin: 10
            symbol: "gearshape"
            title: sidebar.t.navSettings
            target: "settings"
        }
    }

    component NavItem: Item {
        id: item
        property string symbol
        property string title
        property string target
        property string badge
        readonly property bool selected: AppStore.view === target

        implicitHeight: 36
        HoverBackground {
            anchors.fill: parent
            anchors.leftMargin: 10
            anchors.rightMargin: 10
            idle: item.selected ? Qt.rgba(0, 0, 0, 0.06) : "transparent"
            hover: Theme.ink05
            radiusHint: 8
        }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 20
            anchors.rightMargin: 20
            spacing: 10
            Symbol {
                Layout.preferredWidth: 17
                name: item.symbol
                size: 14
                weight: Font.Medium
                color: item.selected ? Theme.ink : Theme.ink66
            }
            UiText {
                text: item.title
                size: 13.5
                weight: Font.Medium
                color: item.selected ? Theme.ink : Theme.ink66
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            TagPill {
                visible: item.badge.length > 0
                text: item.badge
                fg: Theme.ink55
                bg: Qt.rgba(0, 0, 0, 0.06)
                size: 11
            }
        }
        Clickable {
            anchors.fill: parent
            anchors.leftMargin: 10
            anchors.rightMargin: 10
            shape: "rounded"
            cornerRadius: 8
            onClicked: AppStore.view = item.target
        }
    }

    component RecordRow: Item {
        id: row
        required property string recordId
        required property string title
        required property string timeLabel
        required property var duration
        // Listed but not on disk (its save failed).
        required property bool unsaved
        readonly property bool active: AppStore.view === "detail" && AppStore.records.actions.selectedRecordId === recordId

        implicitHeight: rowText.implicitHeight + 16
        HoverBackground {
            anchors.fill: parent
            anchors.leftMargin: 10
            anchors.rightMargin: 10
            idle: row.active ? Theme.ink09 : "transparent"
            hover: row.active ? Theme.ink09 : Theme.ink05
            radiusHint: 8
        }
        ColumnLayout {
            id: rowText
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 20
            anchors.rightMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            RowLayout {
                Layout.fillWidth: true
                spacing: 6
                UiText {
                    Layout.fillWidth: true
                    text: row.title
                    size: 13
                    weight: Font.DemiBold
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                TagPill {
                    objectName: "recentUnsavedTag"
                    visible: row.unsaved
                    text: sidebar.t.unsavedTag
                    fg: Theme.danger
                    bg: Theme.dangerTint
                    size: 10
                }
            }
            UiText {
                Layout.fillWidth: true
                text: row.timeLabel + " · " + sidebar.t.durationLabel(row.duration)
                size: 11.5
                color: Theme.ink45
                wrapMode: Text.Wrap
            }
        }
        Clickable {
            anchors.fill: parent
            anchors.leftMargin: 10
            anchors.rightMargin: 10
            shape: "rounded"
            cornerRadius: 8
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            onClicked: mouse => {
                if (mouse.button === Qt.RightButton)
                    contextMenu.openAt(row, Qt.point(mouse.x + 10, mouse.y));
                else
                    AppStore.records.actions.openRecordById(row.recordId);
            }
        }
        RecordMenuSlot {
            id: contextMenu
            recordId: row.recordId
            unsaved: row.unsaved
        }
    }

    component ViewAllRow: Item {
        id: viewAll
        property string label
        implicitHeight: viewAllRow.implicitHeight + 16
        HoverBackground {
            anchors.fill: parent
            anchors.leftMargin: 10
            anchors.rightMargin: 10
            idle: "transparent"
            hover: Theme.ink05
            radiusHint: 8
        }
        RowLayout {
            id: viewAllRow
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 20
            anchors.rightMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            Symbol {
                name: "clock.arrow.circlepath"
                size: 11
                weight: Font.Medium
                color: Theme.ink45
            }
            UiText {
                text: viewAll.label
                size: 12.5
                weight: Font.DemiBold
                color: Theme.ink55
            }
            Item {
                Layout.fillWidth: true
            }
        }
        Clickable {
            anchors.fill: parent
            anchors.leftMargin: 10
            anchors.rightMargin: 10
            shape: "rounded"
            cornerRadius: 8
            onClicked: AppStore.showHistory()
        }
    }
}
