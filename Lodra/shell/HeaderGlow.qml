import QtQuick
import Lodra

// A soft blue glow over white: two radial tints at the top fading into
// plain white below.
Canvas {
    id: root
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()
    onPaint: {
        const ctx = getContext("2d");
        const w = width, h = height;
        ctx.reset();
        ctx.fillStyle = "white";
        ctx.fillRect(0, 0, w, h);

        let g = ctx.createRadialGradient(0.5 * w, -0.12 * h, 0, 0.5 * w, -0.12 * h, 300);
        g.addColorStop(0, Qt.rgba(0, 0x7A / 255, 1, 0.14));
        g.addColorStop(0.5, Qt.rgba(0, 0x7A / 255, 1, 0.05));
        g.addColorStop(1, Qt.rgba(1, 1, 1, 0));
        ctx.fillStyle = g;
        ctx.fillRect(0, 0, w, h);

        g = ctx.createRadialGradient(0.82 * w, -0.05 * h, 0, 0.82 * w, -0.05 * h, 190);
        g.addColorStop(0, Qt.rgba(0x5A / 255, 0xC8 / 255, 0xFA / 255, 0.1));
        g.addColorStop(1, Qt.rgba(1, 1, 1, 0));
        ctx.fillStyle = g;
        ctx.fillRect(0, 0, w, h);

        g = ctx.createLinearGradient(0.5 * w, 0.3 * h, 0.5 * w, h);
        g.addColorStop(0, Qt.rgba(1, 1, 1, 0));
        g.addColorStop(0.82, Qt.rgba(1, 1, 1, 0.9));
        g.addColorStop(1, "white");
        ctx.fillStyle = g;
        ctx.fillRect(0, 0, w, h);
    }
}
