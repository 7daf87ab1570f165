import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lodra

// The sidebar's software-update card: a version on offer, one being
// downloaded, or one ready to install; nothing at all while idle. The whole
// card is one button that hands over to the update controller.
Item {
    id: card
    objectName: "updateCard"
    readonly property var t: Texts.strings
    readonly property string phase: AppStore.updates.phase

    visible: phase !== "idle"
    implicitHeight: visible ? row.implicitHeight + 18 + 6 : 0

    Rectangle {
        id: background
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.bottomMargin: 6
        radius: 9
        color: "white"
        border.width: 0.5
        border.color: Theme.ink09
    }
    RowLayout {
        id: row
        anchors.left: background.left
        anchors.right: background.right
        anchors.leftMargin: 11
        anchors.rightMargin: 11
        anchors.verticalCenter: background.verticalCenter
        spacing: 7

        Rectangle {
            visible: card.phase === "available"
            width: 7
            height: 7
            radius: 3.5
            color: Theme.accentBlue
        }
        Symbol {
            visible: card.phase === "ready"
            name: "checkmark"
            size: 11
            weight: Font.DemiBold
            color: Theme.successGreen
        }
        // The title and the version, no wider than they are; when the card
        // is too narrow for both, the version gives way (elided).
        RowLayout {
            spacing: 5
            Layout.fillWidth: true
            Layout.maximumWidth: implicitWidth
            Layout.minimumWidth: 0
            UiText {
                objectName: "updateTitle"
                text: card.phase === "available" ? card.t.updNew
                    : card.phase === "downloading" ? card.t.updDownloading : card.t.updReadyShort
                size: 12
                weight: card.phase === "downloading" ? Font.Normal : Font.Medium
                color: card.phase === "downloading" ? Theme.ink66 : Theme.ink
                elide: Text.ElideRight
                maximumLineCount: 1
                Layout.minimumWidth: 0
            }
            UiText {
                objectName: "updateVersion"
                visible: card.phase !== "ready"
                text: "v" + AppStore.updates.version
                font.family: Theme.monoFamily
                size: 12
                color: Theme.ink55
                elide: Text.ElideRight
                maximumLineCount: 1
                Layout.fillWidth: true
                Layout.maximumWidth: implicitWidth
                Layout.minimumWidth: 0
            }
        }
        Item {
            visible: card.phase === "downloading"
            Layout.fillWidth: true
        }
        BusyIndicator {
            visible: card.phase === "downloading"
            running: visible
            implicitWidth: 16
            implicitHeight: 16
            scale: 0.7
        }
        Item {
            Layout.fillWidth: true
        }
        UiText {
            objectName: "updateAction"
            visible: card.phase === "available" || card.phase === "ready"
            text: card.phase === "available" ? card.t.updAction : card.t.updRestart
            size: 12
            weight: Font.Medium
            color: Theme.accentBlue
        }
    }
    Clickable {
        anchors.fill: background
        shape: "rounded"
        cornerRadius: 9
        onClicked: AppStore.updates.performPrimaryAction()
    }
}
