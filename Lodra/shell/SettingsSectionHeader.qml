import QtQuick
import QtQuick.Layouts
import Lodra

// The caption above a settings card; every one but the first has 24 points
// of space above it.
UiText {
    property bool first: false

    Layout.fillWidth: true
    Layout.topMargin: first ? 0 : 24
    Layout.leftMargin: 4
    Layout.rightMargin: 4
    Layout.bottomMargin: 8
    size: 12
    font.letterSpacing: 0.72
    color: Qt.rgba(0, 0, 0, 0.40)
}
