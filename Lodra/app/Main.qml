import QtQuick
import QtQuick.Controls
import Lodra

ApplicationWindow {
    id: window
    title: "Lodra"
    width: 1240
    height: 800
    minimumWidth: 1000
    minimumHeight: 660
    visible: true

    Label {
        anchors.centerIn: parent
        text: "Lodra"
    }
}
