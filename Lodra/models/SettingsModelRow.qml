import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lodra

// One model of the Models card: name with its tags, tagline (and size on
// disk), and the control of its state: a download capsule, the percentage
// with a cancel button and a bar, a spinner, Remove, or "Built-in".
Item {
    id: item
    // The list model's row (its roles as properties).
    property var row
    readonly property var t: Texts.strings
    readonly property string kind: row.stateKind
    objectName: "modelRow_" + row.modelId

    implicitHeight: column.implicitHeight + 24

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 12
        anchors.bottomMargin: 12
        spacing: 9

        RowLayout {
            Layout.fillWidth: true
            spacing: 12

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                RowLayout {
                    spacing: 9
                    UiText {
                        text: item.row.name
                        size: 13
                        weight: Font.Medium
                        maximumLineCount: 1
                    }
                    TagText {
                        visible: item.row.recommended
                        text: item.t.tagRecommended
                        accent: true
                    }
                    TagText {
                        visible: item.row.live
                        text: item.t.tagLive
                    }
                    TagText {
                        visible: item.row.file
                        text: item.t.tagFile
                    }
                    TagText {
                        visible: item.row.systemProvided
                        text: item.t.tagSystem
                    }
                    TagText {
                        visible: item.row.experimental
                        text: item.t.tagExperimental
                    }
                    TagText {
                        objectName: "damagedTag"
                        visible: item.kind === "damaged"
                        text: item.t.tagFailed
                        color: Theme.danger
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    UiText {
                        Layout.fillWidth: implicitWidth > width
                        Layout.maximumWidth: implicitWidth
                        text: item.row.tagline
                        size: 12
                        color: Theme.ink45
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    UiText {
                        objectName: "installedSize"
                        visible: item.row.installedSizeText.length > 0
                        text: " · "
                        size: 12
                        color: Theme.ink45
                    }
                    UiText {
                        visible: item.row.installedSizeText.length > 0
                        text: item.row.installedSizeText
                        font.family: Theme.monoFamily
                        size: 12
                        color: Theme.ink45
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                }
            }

            // The control of the state.
            UiText {
                objectName: "builtInMark"
                visible: item.kind === "installed" && item.row.builtIn
                text: item.t.tagBuiltIn
                size: 12
                color: Qt.rgba(0, 0, 0, 0.35)
            }
            GrayTextButton {
                objectName: "removeButton"
                visible: (item.kind === "installed" || item.kind === "damaged") && !item.row.builtIn
                label: item.t.uninstall
                onAction: AppStore.models.uninstallModel(item.row.modelId)
            }
            UiText {
                objectName: "downloadPercent"
                visible: item.kind === "downloading"
                text: Math.floor(item.row.progress * 100) + "%"
                font.family: Theme.monoFamily
                size: 11
                color: Theme.ink45
            }
            Item {
                objectName: "cancelDownloadButton"
                visible: item.kind === "downloading"
                implicitWidth: 22
                implicitHeight: 22
                HoverBackground {
                    id: cancelHover
                    anchors.fill: parent
                    radiusHint: 11
                }
                Symbol {
                    anchors.centerIn: parent
                    name: "xmark"
                    size: 10
                    weight: Font.Medium
                    color: Theme.ink45
                }
                Clickable {
                    anchors.fill: parent
                    shape: "circle"
                    onClicked: AppStore.models.cancelModelDownload(item.row.modelId)
                }
                ToolTip.visible: cancelHover.hovering
                ToolTip.delay: 600
                ToolTip.text: item.t.cancelDownload
            }
            BusyIndicator {
                objectName: "installSpinner"
                visible: item.kind === "installing" || item.kind === "checking"
                running: visible
                implicitWidth: 16
                implicitHeight: 16
                padding: 0
            }
            Item {
                objectName: "downloadButton"
                visible: item.kind === "notInstalled" || item.kind === "failed"
                implicitWidth: capsule.implicitWidth + 24
                implicitHeight: capsule.implicitHeight + 10
                HoverBackground {
                    anchors.fill: parent
                    radiusHint: 99
                }
                Rectangle {
                    anchors.fill: parent
                    radius: height / 2
                    color: "transparent"
                    border.width: 0.5
                    border.color: Theme.ink16
                }
                Row {
                    id: capsule
                    anchors.centerIn: parent
                    spacing: 5
                    Symbol {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "square.and.arrow.down"
                        size: 10
                        weight: Font.Medium
                        color: Theme.ink
                    }
                    UiText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: item.row.sizeText
                        font.family: Theme.monoFamily
                        size: 12
                        weight: Font.Medium
                    }
                }
                Clickable {
                    anchors.fill: parent
                    shape: "capsule"
                    onClicked: AppStore.models.downloadModel(item.row.modelId)
                }
            }
        }
        GreenProgressBar {
            objectName: "downloadBar"
            visible: item.kind === "downloading"
            Layout.fillWidth: true
            progress: item.row.progress * 100
        }
    }
}
