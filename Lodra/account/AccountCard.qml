import QtQuick
import QtQuick.Layouts
import Lodra

// Who is signed in: the initial in a badge, the name with the provider, the
// e-mail address, and signing out. A build without sign-in says so; while
// nobody is signed in otherwise, the sign-in screen covers the window.
SettingsCard {
    id: card
    objectName: "accountCard"
    readonly property var user: AppStore.account.currentUser
    readonly property string label: user ? user.displayLabel : ""

    Item {
        objectName: "accountRow"
        visible: !!card.user
        Layout.fillWidth: true
        implicitHeight: visible ? accountRow.implicitHeight + 24 : 0

        RowLayout {
            id: accountRow
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            anchors.topMargin: 12
            anchors.bottomMargin: 12
            spacing: 12

            Rectangle {
                implicitWidth: 32
                implicitHeight: 32
                radius: 16
                color: Qt.rgba(0, 0, 0, 0.06)
                UiText {
                    objectName: "accountInitial"
                    anchors.centerIn: parent
                    // The first user-perceived character, not half of a pair.
                    text: card.label.length > 0 ? String.fromCodePoint(card.label.codePointAt(0)).toUpperCase() : "?"
                    size: 13
                    weight: Font.Medium
                    color: Qt.rgba(0, 0, 0, 0.60)
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                RowLayout {
                    spacing: 6
                    Layout.fillWidth: true
                    UiText {
                        objectName: "accountName"
                        Layout.fillWidth: implicitWidth > width
                        Layout.maximumWidth: implicitWidth
                        text: card.label
                        size: 13
                        weight: Font.Medium
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    TagText {
                        objectName: "accountProvider"
                        text: card.user && card.user.provider === "apple" ? "APPLE" : "GOOGLE"
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                }
                UiText {
                    objectName: "accountEmail"
                    Layout.fillWidth: true
                    visible: !!card.user && card.user.email.length > 0
                    text: card.user ? card.user.email : ""
                    size: 12
                    color: Theme.ink45
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
            GrayTextButton {
                objectName: "signOutButton"
                label: Texts.strings.accSignOut
                onAction: AppStore.account.signOut()
            }
        }
    }

    UiText {
        objectName: "signInUnavailable"
        visible: !card.user && !AppStore.account.signInAvailable
        Layout.fillWidth: true
        Layout.margins: 16
        text: Texts.strings.accSignInUnavailable
        size: 13
        color: Theme.ink45
        wrapMode: Text.WordWrap
    }
}
