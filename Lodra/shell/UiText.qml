import QtQuick
import Lodra

// Text in the application's font at a size in points and a weight.
Text {
    property real size: 13
    property int weight: Font.Normal

    font.family: Theme.fontFamily
    font.pixelSize: size
    font.weight: weight
    color: Theme.ink
}
