import QtQuick
import QtQuick.Layouts
import Lodra

// The settings page's last line: the application and its version, and the
// one update action the controller's phase allows — check, restart into a
// downloaded version, or the word "Downloading" while one downloads. The page
// places it across its column; the footer centres its content.
Item {
    id: footer
    objectName: "updateFooter"
    readonly property var t: Texts.strings
    readonly property string phase: AppStore.updates.phase

    implicitHeight: row.implicitHeight
    implicitWidth: row.implicitWidth

    RowLayout {
        id: row
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10

        UiText {
            objectName: "footerVersion"
            text: footer.t.setVersion
            font.family: Theme.monoFamily
            size: 11
            color: Theme.ink32
        }
        UiText {
            objectName: "footerDownloading"
            visible: footer.phase === "downloading"
            text: footer.t.updDownloading
            font.family: Theme.monoFamily
            size: 11
            color: Theme.ink32
        }
        UiText {
            objectName: "footerButton"
            visible: footer.phase !== "downloading"
            text: footer.phase === "ready" ? footer.t.updRestart : footer.t.updCheck
            size: 11
            weight: Font.Medium
            color: Theme.accentBlue

            MouseArea {
                objectName: "footerButtonArea"
                anchors.fill: parent
                enabled: parent.visible
                cursorShape: Qt.PointingHandCursor
                onClicked: AppStore.updates.checkNow()
            }
        }
    }
}
