pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Lodra

// The menu of recognition models behind a model chip: first the installed
// models that can run (the chosen one checked), then the installed
// experimental ones, dimmed and not selectable. `english` picks the wording
// of the size and languages line.
MenuCard {
    id: card
    property var readyIds: []
    property var experimentalIds: []
    property string selectedId
    property bool english
    property string experimentalNote
    property real cardWidth: 260
    signal chosen(string id)

    implicitWidth: cardWidth
    width: cardWidth

    Repeater {
        model: card.readyIds
        delegate: MenuRow {
            required property string modelData
            readonly property var entry: AppStore.models.catalogEntryValue(modelData, card.english)
            objectName: "modelRow:" + modelData
            Layout.fillWidth: true
            title: entry.name
            subtitle: entry.subtitle
            checked: modelData === card.selectedId
            onAction: card.chosen(modelData)
        }
    }
    Repeater {
        model: card.experimentalIds
        delegate: MenuRow {
            required property string modelData
            objectName: "modelRow:" + modelData
            Layout.fillWidth: true
            title: AppStore.models.catalogEntryValue(modelData, card.english).name
            subtitle: card.experimentalNote
            enabled: false
            opacity: 0.45
        }
    }
}
