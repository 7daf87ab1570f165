import QtQuick
import Lodra

// Text in the application's font at a size in points and a weight: the
// Latin face for Latin text, the CJK face for text with Chinese in it.
// Shown as the characters it holds: much of what it shows comes from
// outside (file names, transcripts, the update feed), and text that merely
// looks like markup must neither be drawn as markup nor make the window
// load what it names. A caller that builds styled text of its own says so
// (textFormat: Text.StyledText) and escapes what it puts in.
Text {
    property real size: 13
    property int weight: Font.Normal

    textFormat: Text.PlainText

    font.family: Theme.familyFor(text)
    font.pixelSize: size
    font.weight: weight
    color: Theme.ink
}
