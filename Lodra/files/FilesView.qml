pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lodra

// The file-transcription page: a drop zone for audio and video files with a
// browse link, the queue header with its counts, the file-model chip and the
// add button, and one row per queued file. It keeps only the drag highlight
// and whether the model menu is open; the queue and the choice are the
// store's.
Item {
    id: view
    required property ModelCenter models
    objectName: "filesView"
    readonly property var t: Texts.strings
    readonly property bool english: Texts.english

    property bool dragging: dropZone.containsDrag
    property bool fileMenuOpen: false

    function selectFileModel(id) {
        view.models.chooseFileModel(id);
        fileMenuOpen = false;
    }

    Flickable {
        id: page
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 48
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {
            policy: ScrollBar.AsNeeded
        }

        ColumnLayout {
            id: column
            width: Math.max(0, Math.min(860, page.width - 64))
            x: Math.round((page.width - width) / 2)
            y: 24
            spacing: 0

            FilesDropZone {
                id: dropZone
                Layout.fillWidth: true
                highlighted: view.dragging
            }

            // Queue header
            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 26
                Layout.bottomMargin: 6
                spacing: 0
                UiText {
                    text: view.t.queueHeader
                    size: 14
                    weight: Font.Bold
                }
                UiText {
                    objectName: "queueCount"
                    text: view.t.qCount(AppStore.files.count, AppStore.files.pendingJobCount)
                    size: 12.5
                    color: Theme.ink45
                    Layout.leftMargin: 10
                }
                Item {
                    Layout.fillWidth: true
                }
                CapsuleChip {
                    id: modelChip
                    objectName: "fileModelChip"
                    icon: "cpu"
                    label: view.models.catalogEntryValue(view.models.fileModelID, view.english).shortName
                    showsChevron: true
                    chipHeight: 30
                    Layout.rightMargin: 8
                    onAction: view.fileMenuOpen = !view.fileMenuOpen
                    HoverHandler {
                        id: chipHover
                    }
                    ToolTip.visible: chipHover.hovered && !view.fileMenuOpen
                    ToolTip.delay: 600
                    ToolTip.text: view.t.setFileModel

                    Popover {
                        objectName: "fileModelMenu"
                        anchorItem: modelChip
                        shown: view.fileMenuOpen
                        onDismissed: view.fileMenuOpen = false
                        ModelMenuCard {
                            header: view.t.setFileModel
                            readyIds: view.models.readyModelOptions
                            experimentalIds: view.models.experimentalModelOptions
                            selectedId: view.models.fileModelID
                            english: view.english
                            experimentalNote: view.t.experimentalNotSelectable
                            onChosen: id => view.selectFileModel(id)
                        }
                    }
                }
                PillButton {
                    objectName: "addFilesButton"
                    label: view.t.addFiles
                    icon: "plus"
                    style: "bordered"
                    size: 12
                    onAction: AppStore.files.chooseFiles()
                }
            }

            // Queue rows, in queue order; nothing in place of an empty queue.
            Repeater {
                model: AppStore.files
                delegate: FileJobRow {
                    Layout.fillWidth: true
                }
            }
        }
    }
}
