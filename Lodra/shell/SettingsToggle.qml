import QtQuick
import Lodra

// A switch that always shows `value` (a store flag): a click reports the
// wanted value through flipped(), and the switch then follows the store
// again, also when something else changes the flag later.
GreenToggle {
    id: toggle
    property bool value
    signal flipped(bool on)

    isOn: value
    onToggled: on => {
        toggle.flipped(on);
        toggle.isOn = Qt.binding(() => toggle.value);
    }
}
