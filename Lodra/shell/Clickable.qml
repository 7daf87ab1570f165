import QtQuick
import Lodra

// The click area of a plain button: the whole `shape` (a rectangle, a
// rounded rectangle, a capsule or a circle) is hit-testable, including its
// transparent parts, and nothing outside it is.
MouseArea {
    id: area
    property string shape: "rect" // "rect" | "rounded" | "capsule" | "circle"
    property real cornerRadius: 0

    cursorShape: Qt.ArrowCursor
    acceptedButtons: Qt.LeftButton

    containmentMask: QtObject {
        function contains(point: point): bool {
            const w = area.width, h = area.height;
            if (point.x < 0 || point.y < 0 || point.x > w || point.y > h)
                return false;
            let r = 0;
            if (area.shape === "circle" || area.shape === "capsule")
                r = Math.min(w, h) / 2;
            else if (area.shape === "rounded")
                r = Math.min(area.cornerRadius, Math.min(w, h) / 2);
            if (r <= 0)
                return true;
            // Only the corner squares need a distance test.
            const cx = point.x < r ? r : (point.x > w - r ? w - r : point.x);
            const cy = point.y < r ? r : (point.y > h - r ? h - r : point.y);
            const dx = point.x - cx, dy = point.y - cy;
            return dx * dx + dy * dy <= r * r;
        }
    }
}
