import QtQuick
import Lodra

// A breathing wave of grey bars, drawn in one canvas pass per frame at no
// more than 30 frames per second. Each frame depends only on the time.
Canvas {
    id: root
    property real meterHeight: 40
    property bool running: true

    renderStrategy: Canvas.Immediate
    onPaint: {
        const ctx = getContext("2d");
        ctx.reset();
        ctx.fillStyle = Theme.hairline;
        const n = MeterGeometry.barCount(width);
        const now = Date.now();
        for (let i = 0; i < n; ++i) {
            const bar = MeterGeometry.idleBar(i, now, root.meterHeight);
            ctx.beginPath();
            ctx.roundedRect(bar.x, bar.top, 3, bar.height, 1.5, 1.5);
            ctx.fill();
        }
    }
    Timer {
        interval: 34
        repeat: true
        running: root.running && root.visible
        onTriggered: root.requestPaint()
    }
}
