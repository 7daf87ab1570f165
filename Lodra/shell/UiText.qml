import QtQuick
import Lodra

// Text in the application's font at a size in points and a weight: the
// Latin face for Latin text, the CJK face for text with Chinese in it.
Text {
    property real size: 13
    property int weight: Font.Normal

    font.family: Theme.familyFor(text)
    font.pixelSize: size
    font.weight: weight
    color: Theme.ink
}
