import QtQuick
import Lodra

// A small letter-spaced caption, grey or in the accent colour.
UiText {
    property bool accent
    size: 11
    font.letterSpacing: 1.1
    color: accent ? Theme.accentBlue : Theme.ink45
}
