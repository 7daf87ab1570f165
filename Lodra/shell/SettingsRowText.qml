import QtQuick
import QtQuick.Layouts
import Lodra

// A row's title (medium 13) over its description (12, grey); both wrap.
ColumnLayout {
    id: block
    property string title
    property string detail
    spacing: 2

    UiText {
        Layout.fillWidth: true
        text: block.title
        size: 13
        weight: Font.Medium
        wrapMode: Text.Wrap
    }
    UiText {
        Layout.fillWidth: true
        visible: text.length > 0
        text: block.detail
        size: 12
        color: Theme.ink45
        wrapMode: Text.Wrap
    }
}
