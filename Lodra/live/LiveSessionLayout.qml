import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lodra

// The live page while a session is on screen: one lazily built list whose
// header is the live header card (while recording), the line saying what the
// session lacks while the sessions folder is not used, and the listening hint,
// whose rows are the session's marks and final segments, and whose footer is
// the text still being recognized. A new row scrolls to the end with an
// animation, a changing partial text without one.
ListView {
    id: list
    required property ModelCenter models
    objectName: "liveTranscript"
    readonly property var t: Texts.strings
    // The content column: at most 820 wide, 32 from each side, centred.
    readonly property real columnWidth: Math.max(0, Math.min(820, width - 64))
    readonly property real columnX: Math.round((width - columnWidth) / 2)
    readonly property var partial: AppStore.live.partial
    readonly property bool hasPartial: partial !== undefined && partial !== null
    readonly property bool leadingShown: AppStore.live.showTimestamps || AppStore.live.speakerLabels

    model: AppStore.live.entries
    spacing: 16
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    reuseItems: true
    cacheBuffer: 600
    ScrollBar.vertical: ScrollBar {
        policy: ScrollBar.AlwaysOn
    }

    header: Item {
        width: list.width
        // The column's own 24 above, then the list's 24 above its rows.
        implicitHeight: 24 + headerColumn.implicitHeight + 24
        ColumnLayout {
            id: headerColumn
            x: list.columnX
            y: 24
            width: list.columnWidth
            spacing: 0
            LiveHeaderCard {
                models: list.models
                visible: AppStore.live.recording
                Layout.fillWidth: true
                Layout.topMargin: 4
            }
            // The session keeps no recording and a crash loses it.
            SessionsOffNote {
                objectName: "sessionSessionsOffNote"
                live: AppStore.live
                compact: true
                Layout.fillWidth: true
                Layout.topMargin: visible ? 12 : 0
            }
            UiText {
                objectName: "listeningHint"
                visible: AppStore.live.recording && !AppStore.live.paused && list.count === 0 && !list.hasPartial
                text: list.t.listening
                size: 13
                color: Theme.ink32
                horizontalAlignment: Text.AlignHCenter
                Layout.fillWidth: true
                Layout.topMargin: 28
            }
        }
    }

    delegate: LiveEntryRow {
        x: list.columnX
        width: list.columnWidth
        leadingShown: list.leadingShown
    }

    footer: Item {
        width: list.width
        implicitHeight: (list.hasPartial ? partialRow.implicitHeight + (list.count > 0 ? 16 : 0) : 0) + 12 + 24 + 1
        // The partial's text may wrap onto a new line after it was set.
        onImplicitHeightChanged: if (list.following) Qt.callLater(list.follow)
        LivePartialRow {
            id: partialRow
            objectName: "partialRow"
            visible: list.hasPartial
            x: list.columnX
            y: list.count > 0 ? 16 : 0
            width: list.columnWidth
            leadingShown: list.leadingShown
            time: list.hasPartial ? list.partial.time : ""
            speaker: list.hasPartial && list.partial.speaker !== undefined ? list.partial.speaker : 0
            text: list.hasPartial ? list.partial.text : ""
        }
    }

    // Following the newest text: a new row scrolls with an animation, a
    // changed partial without one; neither when the list first appears.
    NumberAnimation {
        id: followAnimation
        target: list
        property: "contentY"
        duration: 250
        easing.type: Easing.InOutQuad
        // Rows may have grown while it ran.
        onFinished: list.positionViewAtEnd()
    }
    property bool following: false
    property bool rowsAdded: false
    Component.onCompleted: Qt.callLater(() => list.following = true)

    // One pass per turn of the event loop, however many changes came in it.
    function follow() {
        const animated = rowsAdded;
        rowsAdded = false;
        if (!animated) {
            // An animation under way ends at the end anyway.
            if (!followAnimation.running)
                positionViewAtEnd();
            return;
        }
        followAnimation.stop();
        // Lay the last rows out first so the end is known exactly.
        const from = contentY;
        positionViewAtEnd();
        const to = contentY;
        contentY = from;
        followAnimation.from = from;
        followAnimation.to = to;
        followAnimation.start();
    }
    onCountChanged: {
        if (!following)
            return;
        rowsAdded = true;
        Qt.callLater(list.follow);
    }
    property string partialText: hasPartial ? partial.text : "\u0000absent"
    onPartialTextChanged: if (following) Qt.callLater(list.follow)
}
