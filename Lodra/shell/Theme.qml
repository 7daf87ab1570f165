pragma Singleton
import QtQuick
import Lodra

// The application's fixed palette: named colours, ink levels (black at fixed
// opacities) and the speaker colour pairs. It does not follow the desktop's
// light or dark appearance.
QtObject {
    readonly property color accentBlue: "#007AFF"
    readonly property color accentDeep: "#0068D9"
    readonly property color accentInk: "#0055B3"
    readonly property color accentTint: "#E9F2FF"
    readonly property color successGreen: "#248A3D"
    readonly property color ink: "#1A1A1A"
    readonly property color panelGray: "#F5F5F6"
    readonly property color surfaceSoft: "#FAFAFA"
    readonly property color danger: "#D42E1C"
    readonly property color dangerTint: "#FBEBE9"
    readonly property color tealInk: "#17736B"
    readonly property color tealTint: "#CDF3F2"
    readonly property color skyInk: "#0B54A8"
    readonly property color skyTint: "#EBFAFF"
    readonly property color hairline: "#DBDBDB"
    readonly property color systemGray: "#8E8E93"

    readonly property color ink72: Qt.rgba(0, 0, 0, 0.72)
    readonly property color ink66: Qt.rgba(0, 0, 0, 0.66)
    readonly property color ink55: Qt.rgba(0, 0, 0, 0.55)
    readonly property color ink45: Qt.rgba(0, 0, 0, 0.45)
    readonly property color ink32: Qt.rgba(0, 0, 0, 0.32)
    readonly property color ink16: Qt.rgba(0, 0, 0, 0.16)
    readonly property color ink09: Qt.rgba(0, 0, 0, 0.09)
    readonly property color ink07: Qt.rgba(0, 0, 0, 0.07)
    readonly property color ink05: Qt.rgba(0, 0, 0, 0.05)

    // Text: a sans-serif with CJK coverage; digits that must not jitter use
    // a monospaced face.
    readonly property string fontFamily: "Noto Sans CJK SC"
    // Latin text, in either interface language: the same letters as
    // fontFamily, with Western punctuation. The Chinese face sets quotes,
    // the middle dot and the like full-width, which leaves wide gaps in an
    // English sentence ("Cannot open “a.mp3”"); this face of the same family
    // sets them proportionally.
    readonly property string latinFamily: "Noto Sans CJK KR"

    // The face for `text`: fontFamily as soon as it holds a CJK character
    // (Chinese keeps its own punctuation), latinFamily otherwise.
    function familyFor(text) {
        return /[\u2e80-\u9fff\uac00-\ud7af\uf900-\ufaff\uff00-\uffef]/.test(text) ? fontFamily : latinFamily;
    }
    readonly property string monoFamily: "DejaVu Sans Mono"
    // The greeting on the live page.
    readonly property string serifFamily: "Noto Serif CJK SC"
    readonly property string iconFamily: "Material Icons"

    // Speaker colour pairs 1, 2, 3 for speakers 1, 2, 3, 4, ...
    function speakerColors(index) {
        switch (MeterGeometry.speakerPair(index)) {
        case 1: return { background: accentTint, foreground: accentInk };
        case 2: return { background: tealTint, foreground: tealInk };
        default: return { background: skyTint, foreground: skyInk };
        }
    }
}
