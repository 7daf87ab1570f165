import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lodra

// The in-app update window: a new version on offer, with its release notes
// and Install Update, Skip This Version and Remind Me Later; or one short
// message (the update could not be installed, you are up to date) with OK.
// Everything it shows comes from the store's update prompt.
Dialog {
    id: dialog
    objectName: "updateDialog"
    // In the middle of the window (it is made in a slot that fills it).
    anchors.centerIn: parent
    readonly property var t: Texts.strings
    readonly property var prompt: AppStore.updates.prompt
    readonly property string mode: prompt ? prompt.mode : "hidden"
    readonly property bool offering: mode === "offer"

    modal: true
    focus: true // Escape reaches it
    visible: mode !== "hidden"
    closePolicy: Popup.CloseOnEscape
    width: offering ? 460 : 360
    padding: 22
    topPadding: 22

    // Escape or closing from outside: put off (an offer) or acknowledged.
    onClosed: if (prompt && prompt.mode !== "hidden") prompt.dismiss()

    background: Rectangle {
        radius: 14
        color: "white"
        border.width: 0.5
        border.color: Theme.ink16
    }

    contentItem: ColumnLayout {
        spacing: 14

        RowLayout {
            spacing: 14
            Layout.fillWidth: true
            Image {
                // Read once the window is shown: reading the first image of
                // the program loads every image reader, which the first
                // frame does not need.
                source: dialog.visible ? "qrc:/icons/lodra.svg" : ""
                sourceSize: Qt.size(52, 52)
                Layout.preferredWidth: 52
                Layout.preferredHeight: 52
                Layout.alignment: Qt.AlignTop
            }
            ColumnLayout {
                spacing: 4
                Layout.fillWidth: true
                UiText {
                    objectName: "updateDialogTitle"
                    text: dialog.offering ? dialog.t.updDialogTitle : dialog.t.updMessageTitle
                    size: 15
                    weight: Font.DemiBold
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                UiText {
                    objectName: "updateDialogVersions"
                    visible: dialog.offering
                    text: dialog.prompt ? "v" + dialog.prompt.version + "  ·  " + dialog.t.updInstalledVersion
                                          + " v" + dialog.prompt.currentVersion : ""
                    font.family: Theme.monoFamily
                    size: 12
                    color: Theme.ink55
                    Layout.fillWidth: true
                    elide: Text.ElideRight
                }
                UiText {
                    objectName: "updateDialogMessage"
                    visible: !dialog.offering
                    text: dialog.prompt && dialog.prompt.messageKey.length > 0 ? dialog.t[dialog.prompt.messageKey] : ""
                    size: 13
                    color: Theme.ink66
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
            }
        }

        // The release notes, as plain text, in a scrolling panel.
        ColumnLayout {
            visible: dialog.offering
            spacing: 6
            Layout.fillWidth: true
            UiText {
                text: dialog.t.updReleaseNotes
                size: 12
                weight: Font.Medium
                color: Theme.ink66
            }
            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 168
                radius: 9
                color: Theme.panelGray
                border.width: 0.5
                border.color: Theme.ink09
                Flickable {
                    id: notesView
                    anchors.fill: parent
                    anchors.margins: 12
                    clip: true
                    contentWidth: width
                    contentHeight: notes.implicitHeight
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBar {}
                    UiText {
                        id: notes
                        objectName: "updateDialogNotes"
                        width: notesView.width
                        text: dialog.prompt && dialog.prompt.notes.length > 0 ? dialog.prompt.notes : dialog.t.updNoNotes
                        textFormat: Text.PlainText
                        size: 12.5
                        lineHeight: 1.25
                        color: dialog.prompt && dialog.prompt.notes.length > 0 ? Theme.ink72 : Theme.ink45
                        wrapMode: Text.Wrap
                    }
                }
            }
        }
    }

    footer: Item {
        implicitHeight: buttons.implicitHeight + (dialog.offering ? 40 : 28)
        RowLayout {
            id: buttons
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 22
            anchors.rightMargin: 22
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            PillButton {
                objectName: "updateSkipButton"
                visible: dialog.offering
                label: dialog.t.updSkip
                style: "filled"
                onAction: dialog.prompt.skip()
            }
            Item {
                Layout.fillWidth: true
            }
            PillButton {
                objectName: "updateLaterButton"
                visible: dialog.offering
                label: dialog.t.updLater
                style: "bordered"
                onAction: dialog.prompt.later()
            }
            PillButton {
                objectName: "updateInstallButton"
                visible: dialog.offering
                label: dialog.t.updInstall
                style: "green"
                onAction: dialog.prompt.install()
            }
            PillButton {
                objectName: "updateOkButton"
                visible: !dialog.offering
                label: dialog.t.updOk
                style: "green"
                onAction: dialog.prompt.dismiss()
            }
        }
    }
}
