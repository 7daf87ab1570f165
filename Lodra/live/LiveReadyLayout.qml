pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lodra

// The live page with no session on screen: the greeting, the ready card with
// its idle wave, source and model chips and the Start button, a line while
// there are no transcripts yet (or, while the records are not used, why
// none show; while a recovery runs, that it does), what sessions lack while
// the sessions folder is not used, and the privacy line. Ctrl+R starts a
// session from here (and only from here).
Item {
    id: ready
    required property ModelCenter models
    required property RecordLibrary records
    objectName: "liveReady"
    required property Item liveView
    readonly property var t: Texts.strings
    readonly property bool english: Texts.english
    readonly property bool noMicrophone: AppStore.inputs.inputDevices.length === 0
    // The devices cannot be listed at all: not the same as none there.
    readonly property bool listUnavailable: AppStore.inputs.listUnavailable
    readonly property var liveModel: ready.models.catalogEntryValue(ready.models.liveModelID, ready.english)
    // The engines cannot be loaded: the card says so, and why, instead of
    // "Ready".
    readonly property string engineFault: AppStore.live.engineFault

    Shortcut {
        objectName: "startShortcut"
        sequence: "Ctrl+R"
        context: Qt.WindowShortcut
        onActivated: AppStore.live.toggleRecording()
    }

    ColumnLayout {
        id: column
        width: Math.min(820, ready.width - 64)
        anchors.horizontalCenter: parent.horizontalCenter
        // One share of the free height above the content, two below it.
        y: Math.max(24, (ready.height - implicitHeight) / 3)
        spacing: 0

        // Greeting: the mark, 13 from the text, the two centred together. A
        // plain row: a layout would hand the text's room out unevenly.
        Row {
            objectName: "greetingRow"
            Layout.alignment: Qt.AlignHCenter
            spacing: 13
            Symbol {
                id: greetingMark
                anchors.verticalCenter: parent.verticalCenter
                name: "asterisk"
                size: 28
                weight: Font.DemiBold
                color: Theme.accentBlue
            }
            UiText {
                objectName: "greeting"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, column.width - greetingMark.width - 13)
                text: AppStore.live.greeting
                size: 33
                weight: Font.Medium
                font.family: Theme.serifFamily
                maximumLineCount: 1
                elide: Text.ElideRight
            }
        }

        // Ready card
        Rectangle {
            id: card
            objectName: "readyCard"
            Layout.fillWidth: true
            Layout.topMargin: 34
            implicitHeight: cardColumn.implicitHeight + 32
            radius: 12
            color: Theme.surfaceSoft
            border.width: 1
            border.color: Theme.ink09

            ColumnLayout {
                id: cardColumn
                anchors.fill: parent
                anchors.leftMargin: 18
                anchors.rightMargin: 18
                anchors.topMargin: 16
                anchors.bottomMargin: 16
                spacing: 14

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    Rectangle {
                        implicitWidth: 8
                        implicitHeight: 8
                        radius: 4
                        color: ready.engineFault !== "" ? Theme.danger : Theme.accentBlue
                    }
                    UiText {
                        objectName: "readyTitle"
                        text: ready.engineFault !== "" ? ready.t.liveCannotStart : ready.t.readyTitle
                        size: 14
                        weight: Font.Bold
                    }
                    UiText {
                        visible: ready.engineFault === ""
                        text: ready.t.readySub
                        size: 12
                        color: Theme.ink45
                        maximumLineCount: 1
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                        Layout.minimumWidth: 0
                    }
                    Item {
                        Layout.minimumWidth: 12
                    }
                    // The shortcut hint: a key cap and "to start".
                    RowLayout {
                        visible: ready.engineFault === ""
                        spacing: 5
                        Rectangle {
                            implicitWidth: keyCap.implicitWidth + 14
                            implicitHeight: keyCap.implicitHeight + 4
                            radius: 5
                            color: "white"
                            border.width: 1
                            border.color: Theme.ink16
                            UiText {
                                id: keyCap
                                anchors.centerIn: parent
                                text: "Ctrl R"
                                size: 11
                                weight: Font.DemiBold
                                color: Theme.ink55
                            }
                        }
                        UiText {
                            text: ready.t.kbdStartLabel
                            size: 11.5
                            color: Theme.ink45
                        }
                    }
                }

                // Why nothing can start: the engines' fault, whole.
                UiText {
                    objectName: "liveEngineFault"
                    visible: ready.engineFault !== ""
                    Layout.fillWidth: true
                    text: ready.engineFault
                    size: 12.5
                    lineHeight: 1.2
                    color: Theme.danger
                    wrapMode: Text.Wrap
                }

                WaveformView {
                    visible: ready.engineFault === ""
                    Layout.fillWidth: true
                    levels: []
                    active: false
                    meterHeight: 52
                }

                RowLayout {
                    id: controlRow
                    Layout.fillWidth: true
                    spacing: 10

                    CapsuleChip {
                        id: sourceChip
                        objectName: "sourceChip"
                        icon: ready.noMicrophone ? "mic.slash" : "mic"
                        label: ready.listUnavailable ? ready.t.srcUnavailable
                             : ready.noMicrophone ? ready.t.srcNone
                                                  : AppStore.inputs.defaultInput ? AppStore.inputs.defaultInput.name : ready.t.srcMic
                        showsChevron: true
                        chipHeight: 34
                        // The device's whole name while the row has room; the
                        // row narrows it (and nothing else) only where the
                        // model chip, the least gap and Start need the rest.
                        // No limit here follows the row's own width: a row
                        // whose limits change as it is laid out can miss a
                        // later change of the name, and keep the chip at an
                        // old name's width.
                        Layout.fillWidth: true
                        Layout.maximumWidth: implicitWidth
                        Layout.minimumWidth: Math.min(120, implicitWidth)
                        onAction: ready.liveView.sourceMenuOpen = !ready.liveView.sourceMenuOpen

                        // Read and made when first opened, then kept (so that its closing
                        // shows): the first frame draws no menu.
                        Loader {
                            active: ready.liveView.sourceMenuOpen || item !== null
                            Component.onCompleted: setSource(Qt.resolvedUrl("SourceMenu.qml"), {
                                anchorItem: sourceChip,
                                liveView: ready.liveView
                            })
                        }
                    }

                    CapsuleChip {
                        id: modelChip
                        objectName: "liveModelChip"
                        icon: "cpu"
                        label: ready.liveModel.shortName
                        showsChevron: true
                        chipHeight: 34
                        onAction: ready.liveView.liveMenuOpen = !ready.liveView.liveMenuOpen
                        HoverHandler {
                            id: modelChipHover
                        }
                        ToolTip.visible: modelChipHover.hovered && !ready.liveView.liveMenuOpen
                        ToolTip.delay: 600
                        ToolTip.text: ready.t.setLiveModel

                        // Read and made when first opened, then kept (so that its closing
                        // shows): the first frame draws no menu.
                        Loader {
                            active: ready.liveView.liveMenuOpen || item !== null
                            Component.onCompleted: setSource(Qt.resolvedUrl("LiveModelMenu.qml"), {
                                anchorItem: modelChip,
                                liveView: ready.liveView,
                                models: ready.models
                            })
                        }
                    }

                    Item {
                        Layout.fillWidth: true
                        Layout.minimumWidth: 12
                    }

                    // Start: a blue capsule that darkens under the pointer.
                    Item {
                        id: startButton
                        objectName: "startButton"
                        // Dimmed while nothing can start (a press says why).
                        opacity: ready.engineFault !== "" ? 0.45 : 1
                        implicitWidth: startRow.implicitWidth + 52
                        implicitHeight: startRow.implicitHeight + 24
                        HoverBackground {
                            anchors.fill: parent
                            idle: Theme.accentBlue
                            hover: Theme.accentDeep
                            radiusHint: 99
                        }
                        RowLayout {
                            id: startRow
                            anchors.centerIn: parent
                            spacing: 9
                            Symbol {
                                name: "mic.fill"
                                size: 15
                                weight: Font.DemiBold
                                color: "white"
                            }
                            UiText {
                                text: ready.t.start
                                size: 15
                                weight: Font.Bold
                                color: "white"
                            }
                        }
                        Clickable {
                            anchors.fill: parent
                            shape: "capsule"
                            onClicked: AppStore.live.toggleRecording()
                        }
                    }
                }
            }
        }

        // No transcripts yet; while the sessions a crash cut short are being
        // recovered, that they are on their way instead.
        UiText {
            objectName: "historyEmpty"
            visible: ready.records.unusedFolder === ""
                && (AppStore.live.recovering || (ready.records.loaded && ready.records.all.count === 0))
            text: AppStore.live.recovering ? ready.t.historyRecovering : ready.t.historyEmpty
            size: 13
            color: Theme.ink45
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Layout.topMargin: 26
        }

        // In its place while the records are not used: why none show.
        UnusedFolderNote {
            objectName: "liveUnusedFolderNote"
            records: ready.records
            Layout.fillWidth: true
            Layout.topMargin: 26
        }

        // While the sessions folder is not used: what sessions lack.
        SessionsOffNote {
            objectName: "liveSessionsOffNote"
            live: AppStore.live
            Layout.fillWidth: true
            Layout.topMargin: visible ? 18 : 0
        }

        // Privacy line
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 18
            spacing: 6
            Symbol {
                name: "checkmark.shield"
                size: 11
                color: Theme.ink32
            }
            UiText {
                objectName: "privacyLine"
                // The languages of the chosen live model.
                text: ready.t.chipOffline + " · " + ready.t.chipLatency + " · " + ready.liveModel.langs
                size: 11.5
                color: Theme.ink32
            }
        }
    }
}
