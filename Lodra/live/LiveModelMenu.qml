import QtQuick
import QtQuick.Layouts
import Lodra

// The model chip's menu: the live models to choose from. Opens while the
// live screen's liveMenuOpen is set.
Popover {
    id: menu
    objectName: "liveModelMenu"
    required property Item liveView
    required property ModelCenter models
    readonly property var t: Texts.strings
    readonly property bool english: Texts.english

    shown: menu.liveView.liveMenuOpen
    onDismissed: menu.liveView.liveMenuOpen = false
    ModelMenuCard {
        header: menu.t.setLiveModel
        readyIds: menu.models.readyModelOptions
        experimentalIds: menu.models.experimentalModelOptions
        selectedId: menu.models.liveModelID
        english: menu.english
        experimentalNote: menu.t.experimentalNotSelectable
        onChosen: id => menu.liveView.selectLiveModel(id)
    }
}
