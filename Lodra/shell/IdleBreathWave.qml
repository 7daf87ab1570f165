import QtQuick
import Lodra

// A breathing wave of grey bars, each frame a function of the time alone.
// It repaints only its own rectangle, and only while its window is on
// screen and in front (the user's focus): a window in the background,
// minimised or hidden shows the wave still, at no cost. 30 frames a second
// on graphics hardware; 15 when the processor draws the window (Qt Quick's
// software renderer), where a frame costs more: a bar's edge moves less than
// a pixel between two frames even then.
IdleWavePainter {
    id: root
    property bool running: true

    color: Theme.hairline
    framesPerSecond: root.GraphicsInfo.api === GraphicsInfo.Software ? 15 : 30
    animating: root.running && root.visible && root.Window.active
        && root.Window.visibility !== Window.Minimized && root.Window.visibility !== Window.Hidden
}
