import QtQuick
import QtQuick.Layouts
import Lodra

// Step 1 of the onboarding: the engines on offer (those still to download,
// recommended first, then the system's own), the primary button that starts
// the chosen engine's download and moves on, and a way to skip it.
ColumnLayout {
    id: step
    objectName: "engineStep"
    required property var onboarding
    readonly property var t: Texts.strings
    // Decided as the button is drawn: a download is needed for a selected
    // engine that does not come with the system.
    readonly property bool downloadNeeded: onboarding.hasSelection && !onboarding.selectedEntry.systemProvided

    spacing: 0

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 0.5
        color: Theme.ink07
    }
    Repeater {
        model: step.onboarding.models.engineChoices
        delegate: ColumnLayout {
            id: engineRow
            required property string modelId
            required property string name
            required property string tagline
            required property bool recommended
            required property bool systemProvided
            required property string sizeText
            readonly property bool selected: modelId === step.onboarding.choice
            objectName: "engine_" + modelId
            Layout.fillWidth: true
            spacing: 0

            Item {
                Layout.fillWidth: true
                implicitHeight: rowLayout.implicitHeight + 22
                RowLayout {
                    id: rowLayout
                    anchors.fill: parent
                    anchors.topMargin: 11
                    anchors.bottomMargin: 11
                    anchors.leftMargin: 2
                    anchors.rightMargin: 2
                    spacing: 12
                    Rectangle {
                        implicitWidth: 15
                        implicitHeight: 15
                        radius: 7.5
                        color: "transparent"
                        border.width: engineRow.selected ? 4.5 : 1.5
                        border.color: engineRow.selected ? Theme.accentBlue : Qt.rgba(0, 0, 0, 0.22)
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        RowLayout {
                            spacing: 6
                            UiText {
                                text: engineRow.name
                                size: 13
                                weight: Font.Medium
                                color: engineRow.selected ? Theme.ink : Theme.ink66
                            }
                            TagText {
                                visible: engineRow.recommended
                                text: step.t.tagRecommended
                                accent: true
                            }
                        }
                        UiText {
                            Layout.fillWidth: true
                            text: engineRow.tagline
                            size: 12
                            color: Theme.ink45
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                    }
                    UiText {
                        text: engineRow.systemProvided ? step.t.obNoDownload : engineRow.sizeText
                        font.family: Theme.monoFamily
                        size: 12
                        color: Theme.ink45
                    }
                }
                Clickable {
                    anchors.fill: parent
                    onClicked: step.onboarding.choice = engineRow.modelId
                }
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 0.5
                color: Theme.ink07
            }
        }
    }

    Item {
        objectName: "primaryButton"
        Layout.fillWidth: true
        Layout.topMargin: 22
        implicitHeight: 46
        HoverBackground {
            anchors.fill: parent
            idle: Theme.accentBlue
            hover: Theme.accentDeep
            radiusHint: 99
            // Drawn whole at its own size, then scaled with the card (a
            // small window scales the onboarding down): the software
            // renderer draws a scaled capsule in pieces, with white seams
            // between them.
            layer.enabled: true
            layer.smooth: true
        }
        Row {
            anchors.centerIn: parent
            UiText {
                objectName: "primaryLabel"
                anchors.verticalCenter: parent.verticalCenter
                text: step.downloadNeeded ? step.t.obDownloadStart : step.t.obStartNow
                size: 14
                weight: Font.Medium
                color: "white"
            }
            UiText {
                anchors.verticalCenter: parent.verticalCenter
                visible: step.downloadNeeded
                text: " · " + (step.downloadNeeded ? step.onboarding.selectedEntry.sizeText : "")
                font.family: Theme.monoFamily
                size: 13
                color: Qt.rgba(1, 1, 1, 0.8)
            }
        }
        Clickable {
            anchors.fill: parent
            shape: "capsule"
            onClicked: step.onboarding.downloadAndStart(step.downloadNeeded)
        }
    }
    GrayTextButton {
        objectName: "skipButton"
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 12
        label: step.t.obSkipDownload
        onAction: step.onboarding.finish()
    }
}
