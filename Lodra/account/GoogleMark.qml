import QtQuick

// Google's "G" in its four colours, drawn to any size.
Canvas {
    id: root
    property real size: 18

    implicitWidth: size
    implicitHeight: size
    width: size
    height: size
    antialiasing: true
    onSizeChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d");
        ctx.reset();
        const s = width;
        const c = s / 2;
        const stroke = s * 0.2;
        const r = (s - stroke) / 2;
        ctx.lineWidth = stroke;
        ctx.lineCap = "butt";
        function arc(color, from, to) {
            ctx.beginPath();
            ctx.strokeStyle = color;
            ctx.arc(c, c, r, from * Math.PI / 180, to * Math.PI / 180, false);
            ctx.stroke();
        }
        // Angles clockwise from three o'clock (y grows downwards).
        arc("#EA4335", 215, 320); // red, top
        arc("#FBBC05", 145, 215); // yellow, left
        arc("#34A853", 40, 145);  // green, bottom
        arc("#4285F4", 0, 40);    // blue, lower right
        // The blue bar into the middle.
        ctx.fillStyle = "#4285F4";
        ctx.fillRect(c, c - stroke / 2, s / 2, stroke);
    }
}
