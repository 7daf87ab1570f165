import QtQuick
import QtQuick.Layouts
import QtQuick.Shapes
import Lodra

// Where files are dropped: it takes drags that carry local file URLs only
// (a link or text is refused and does not light the zone up), and offers a
// browse link to the open dialog. The dropped local files go to the queue in
// drop order; anything else in the same drop is skipped.
DropArea {
    id: zone
    objectName: "dropZone"
    property bool highlighted
    readonly property var t: Texts.strings

    keys: ["text/uri-list"]
    implicitHeight: content.implicitHeight + 60

    function localFiles(urls) {
        const files = [];
        for (let i = 0; i < urls.length; ++i) {
            const u = urls[i].toString();
            if (u.startsWith("file:///") || u.startsWith("file://localhost/"))
                files.push(urls[i]);
        }
        return files;
    }

    onEntered: drag => {
        if (!drag.hasUrls || localFiles(drag.urls).length === 0)
            drag.accepted = false;
    }
    onDropped: drop => {
        drop.accept(Qt.CopyAction);
        AppStore.files.addFiles(localFiles(drop.urls));
    }

    Rectangle {
        anchors.fill: parent
        radius: 16
        color: zone.highlighted ? Theme.accentTint : "white"
        Behavior on color {
            ColorAnimation {
                duration: 150
                easing.type: Easing.OutQuad
            }
        }
    }
    // The dashed outline, drawn inside the edge.
    Shape {
        id: outline
        anchors.fill: parent
        // Smooth curves: the outline is drawn multisampled.
        layer.enabled: true
        layer.samples: 4
        readonly property real inset: 0.75
        readonly property real r: 16 - inset
        ShapePath {
            id: path
            strokeWidth: 1.5
            strokeColor: zone.highlighted ? Theme.accentBlue : Theme.ink16
            fillColor: "transparent"
            strokeStyle: ShapePath.DashLine
            dashPattern: [6 / 1.5, 4 / 1.5]
            miterLimit: 10
            Behavior on strokeColor {
                ColorAnimation {
                    duration: 150
                    easing.type: Easing.OutQuad
                }
            }
            startX: outline.inset + outline.r
            startY: outline.inset
            PathLine { x: outline.width - outline.inset - outline.r; y: outline.inset }
            PathArc { x: outline.width - outline.inset; y: outline.inset + outline.r; radiusX: outline.r; radiusY: outline.r }
            PathLine { x: outline.width - outline.inset; y: outline.height - outline.inset - outline.r }
            PathArc { x: outline.width - outline.inset - outline.r; y: outline.height - outline.inset; radiusX: outline.r; radiusY: outline.r }
            PathLine { x: outline.inset + outline.r; y: outline.height - outline.inset }
            PathArc { x: outline.inset; y: outline.height - outline.inset - outline.r; radiusX: outline.r; radiusY: outline.r }
            PathLine { x: outline.inset; y: outline.inset + outline.r }
            PathArc { x: outline.inset + outline.r; y: outline.inset; radiusX: outline.r; radiusY: outline.r }
        }
    }

    ColumnLayout {
        id: content
        anchors.centerIn: parent
        width: parent.width - 48
        spacing: 10

        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 48
            implicitHeight: 48
            radius: 24
            color: Theme.ink05
            Symbol {
                anchors.centerIn: parent
                name: "doc.badge.plus"
                size: 19
                weight: Font.Medium
                color: Theme.ink55
            }
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 0
            UiText {
                text: zone.t.dropLead
                size: 14
                weight: Font.DemiBold
            }
            UiText {
                objectName: "browseLink"
                text: zone.t.dropBrowse
                size: 14
                weight: Font.DemiBold
                color: Theme.accentDeep
                Clickable {
                    anchors.fill: parent
                    onClicked: AppStore.files.chooseFiles()
                }
            }
        }
        UiText {
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: content.width
            text: zone.t.dropMeta
            size: 12
            color: Theme.ink32
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
    }
}
