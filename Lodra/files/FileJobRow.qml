pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lodra

// One queued file: its name and size line (for a failed job, why it failed),
// then by status a progress bar with the percentage, or a tag with the cancel
// button, or (done) the View and Export SRT buttons. A done job whose
// transcript was deleted since says so, with nothing to open or export. A job
// whose record could not be saved keeps its transcript: Save again, Export TXT
// and Export SRT.
Item {
    id: row
    required property string jobId
    required property string name
    required property string meta
    required property string status
    required property real progress
    required property bool recordDeleted
    readonly property bool done: status === "done" && !recordDeleted
    required property string failure
    required property bool unsaved
    readonly property var t: Texts.strings
    readonly property bool showsFailure: status === "failed" && failure.length > 0

    objectName: "jobRow:" + name
    implicitHeight: content.implicitHeight + 28 + (row.showsFailure ? reason.implicitHeight + 6 : 0)

    RowLayout {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.leftMargin: 4
        anchors.rightMargin: 4
        anchors.topMargin: 14
        spacing: 14

        Rectangle {
            implicitWidth: 38
            implicitHeight: 38
            radius: 19
            color: Theme.ink05
            Symbol {
                anchors.centerIn: parent
                name: "waveform"
                size: 14
                weight: Font.Medium
                color: Theme.ink55
            }
        }
        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true
            Layout.minimumWidth: 0
            UiText {
                text: row.name
                size: 14
                weight: Font.DemiBold
                maximumLineCount: 1
                elide: Text.ElideMiddle
                Layout.fillWidth: true
            }
            // The size line, or in its place (below the row) why it failed.
            UiText {
                objectName: row.showsFailure ? "" : "jobMeta"
                visible: !row.showsFailure
                text: row.meta
                size: 12
                color: Theme.ink45
                maximumLineCount: 1
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
        }
        // working: bar and percentage
        RowLayout {
            visible: row.status === "working"
            spacing: 10
            GreenProgressBar {
                objectName: "jobProgress"
                progress: row.progress
                implicitWidth: 160
            }
            // Monospaced digits in a fixed frame: the bar stays put.
            UiText {
                objectName: "jobPercent"
                text: Math.trunc(row.progress) + "%"
                size: 12
                weight: Font.DemiBold
                color: Theme.ink66
                font.family: Theme.monoFamily
                horizontalAlignment: Text.AlignRight
                Layout.preferredWidth: 38
            }
        }
        TagPill {
            objectName: "jobTag"
            visible: row.status !== "working"
            text: row.status === "queued" ? row.t.tagQueued
                : row.done ? row.t.tagDone
                : row.status === "done" ? row.t.tagRecordDeleted : row.t.tagFailed
            fg: row.status === "queued" ? Theme.ink66 : row.done ? Theme.accentInk : row.status === "done" ? Theme.ink55 : "white"
            bg: row.status === "queued" || (row.status === "done" && !row.done) ? Theme.ink05
                : row.done ? Theme.accentTint : Theme.danger
            size: 11
        }
        PillButton {
            objectName: "viewButton"
            visible: row.done
            label: row.t.view
            style: "bordered"
            size: 12
            onAction: AppStore.files.openJobRecord(row.jobId)
        }
        PillButton {
            objectName: "saveAgainButton"
            visible: row.unsaved
            label: row.t.jobSaveAgain
            style: "filled"
            size: 12
            onAction: AppStore.files.saveAgain(row.jobId)
        }
        PillButton {
            objectName: "copyJobButton"
            visible: row.unsaved
            label: row.t.copyBtn
            style: "bordered"
            size: 12
            onAction: AppStore.files.copyJobText(row.jobId)
        }
        PillButton {
            objectName: "exportTxtButton"
            visible: row.unsaved
            label: row.t.expTxt
            style: "bordered"
            size: 12
            onAction: AppStore.files.exportJobTXT(row.jobId)
        }
        PillButton {
            objectName: "exportSrtButton"
            visible: row.done || row.unsaved
            label: row.t.expSrt
            style: row.unsaved ? "bordered" : "filled"
            size: 12
            onAction: AppStore.files.exportJobSRT(row.jobId)
        }
        // Cancel: queued, working and failed rows; a done row whose
        // transcript was deleted goes with it too.
        Item {
            objectName: "cancelButton"
            visible: row.status !== "done" || row.recordDeleted
            implicitWidth: 28
            implicitHeight: 28
            HoverBackground {
                id: cancelHover
                anchors.fill: parent
                idle: "transparent"
                hover: Theme.ink05
                radiusHint: 14
            }
            Symbol {
                anchors.centerIn: parent
                name: "xmark"
                size: 12
                weight: Font.Medium
                color: Theme.ink55
            }
            Clickable {
                anchors.fill: parent
                shape: "circle"
                onClicked: AppStore.files.cancelJob(row.jobId)
            }
            ToolTip.visible: cancelHover.hovering
            ToolTip.delay: 600
            ToolTip.text: row.status === "done" ? row.t.removeFromQueue : row.t.cancelJob
        }
    }

    // Why a job failed, read whole: under the name and across the row, as
    // many lines as it takes (beside the row's buttons there may be little
    // room).
    UiText {
        id: reason
        objectName: row.showsFailure ? "jobMeta" : "jobReason"
        visible: row.showsFailure
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: content.bottom
        anchors.leftMargin: 4 + 38 + 14
        anchors.rightMargin: 4
        anchors.topMargin: 2
        text: row.failure
        size: 12
        color: Theme.danger
        wrapMode: Text.Wrap
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.ink07
    }
}
