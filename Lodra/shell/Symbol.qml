import QtQuick
import Lodra

// A symbol from the icon font, by the name the screens use (see SymbolNames).
Text {
    property string name
    property real size: 13
    property int weight: Font.Normal

    text: SymbolNames.glyph(name)
    font.family: Theme.iconFamily
    font.pixelSize: Math.round(size * 1.2)
    font.weight: weight
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    renderType: Text.QtRendering
}
