import QtQuick
import QtQuick.Layouts
import Lodra

// The hairline between two rows of a card.
Rectangle {
    Layout.fillWidth: true
    implicitHeight: 0.5
    color: Theme.ink07
}
