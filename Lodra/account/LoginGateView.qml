pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Lodra

// The full-window sign-in screen shown while nobody is signed in: two ways in
// through the browser, and while one runs, a waiting card to reopen the
// browser page or cancel. It has no way past it but signing in. All state is
// the account's.
Item {
    id: root
    property AccountSession account: AppStore.account
    readonly property var t: Texts.strings
    readonly property bool waiting: account.authInFlight

    // Nothing behind the gate takes the pointer or the wheel.
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        onWheel: wheel => wheel.accepted = true
    }
    Rectangle {
        anchors.fill: parent
        color: "white"
    }

    // The card's two shadows, soft (black 10 %, radius 40, 22 down) and
    // close (black 5 %, radius 4, 2 down), each as rings that fade outwards.
    Repeater {
        model: 14
        delegate: Rectangle {
            required property int index
            readonly property real spread: 40 * (index + 1) / 14
            x: card.x - spread + 20
            y: card.y + 22 - spread + 20
            width: card.width + 2 * spread - 40
            height: card.height + 2 * spread - 40
            radius: 24 + spread - 20
            color: Qt.rgba(0, 0, 0, 0.10 / 14 * 1.6 * (1 - index / 14))
        }
    }
    Repeater {
        model: 3
        delegate: Rectangle {
            required property int index
            x: card.x - index
            y: card.y + 2 - index
            width: card.width + 2 * index
            height: card.height + 2 * index
            radius: 24 + index
            color: Qt.rgba(0, 0, 0, 0.05 / 3)
        }
    }
    Rectangle {
        id: card
        objectName: "gateCard"
        anchors.centerIn: parent
        width: 460
        height: content.implicitHeight + 40 + 30
        radius: 24
        color: "white"
        border.width: 0.5
        border.color: Theme.ink07

        Item {
            id: content
            x: 44
            y: 40
            width: card.width - 88
            implicitHeight: root.waiting ? waitingCard.implicitHeight : signInCard.implicitHeight

            ColumnLayout {
                id: signInCard
                objectName: "signInCard"
                width: parent.width
                spacing: 0
                visible: !root.waiting

                Rectangle {
                    objectName: "lodraMark"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredWidth: 56
                    Layout.preferredHeight: 56
                    radius: 14
                    color: Theme.surfaceSoft
                    border.width: 0.5
                    border.color: Theme.ink09
                    WaveMark {
                        anchors.centerIn: parent
                        barWidth: 2
                        maxHeight: 28
                    }
                }
                UiText {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 14
                    text: root.t.obWelcomeTitle
                    size: 24
                    weight: Font.DemiBold
                    font.letterSpacing: -0.4
                }
                ColumnLayout {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 28
                    spacing: 20
                    FeatureRow {
                        symbol: "keyboard"
                        title: root.t.obPermTitle
                        detail: root.t.gateFeat1Desc
                    }
                    FeatureRow {
                        symbol: "checkmark.shield"
                        title: root.t.gateFeat2Title
                        detail: root.t.gateFeat2Desc
                    }
                }
                ColumnLayout {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 24
                    Layout.maximumWidth: 340
                    Layout.preferredWidth: 340
                    spacing: 10

                    Item {
                        objectName: "googleButton"
                        Layout.fillWidth: true
                        Layout.preferredHeight: 46
                        HoverBackground {
                            anchors.fill: parent
                            idle: "#131314"
                            hover: "#333333"
                            radiusHint: 99
                        }
                        Row {
                            anchors.centerIn: parent
                            spacing: 10
                            GoogleMark {
                                anchors.verticalCenter: parent.verticalCenter
                                size: 18
                            }
                            UiText {
                                anchors.verticalCenter: parent.verticalCenter
                                text: root.t.gateGoogle
                                size: 14
                                weight: Font.Medium
                                color: "white"
                            }
                        }
                        Clickable {
                            anchors.fill: parent
                            shape: "capsule"
                            onClicked: root.account.signInWithGoogle()
                        }
                    }
                    Item {
                        objectName: "appleButton"
                        Layout.fillWidth: true
                        Layout.preferredHeight: 46
                        HoverBackground {
                            anchors.fill: parent
                            idle: "transparent"
                            hover: Theme.ink05
                            radiusHint: 99
                            border.width: 0.5
                            border.color: Qt.rgba(0, 0, 0, 0.2)
                        }
                        Row {
                            anchors.centerIn: parent
                            spacing: 9
                            AppleMark {
                                anchors.verticalCenter: parent.verticalCenter
                                anchors.verticalCenterOffset: -1
                                size: 16
                            }
                            UiText {
                                anchors.verticalCenter: parent.verticalCenter
                                text: root.t.gateApple
                                size: 14
                                weight: Font.Medium
                            }
                        }
                        Clickable {
                            anchors.fill: parent
                            shape: "capsule"
                            onClicked: root.account.signInWithApple()
                        }
                    }
                }
                // The terms line, when this build names a web site for them.
                Flow {
                    objectName: "termsLine"
                    visible: root.account.termsURL.length > 0
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 22
                    Layout.maximumWidth: 372
                    spacing: 4
                    UiText {
                        text: root.t.gateTermsLead
                        size: 11
                        color: Theme.ink32
                    }
                    TermsLink {
                        label: root.t.gateTermsService
                        onActivated: root.account.openInBrowser(root.account.termsURL)
                    }
                    UiText {
                        text: root.t.gateTermsAnd
                        size: 11
                        color: Theme.ink32
                    }
                    TermsLink {
                        label: root.t.gateTermsPrivacy
                        onActivated: root.account.openInBrowser(root.account.privacyURL)
                    }
                }
            }

            ColumnLayout {
                id: waitingCard
                objectName: "waitingCard"
                width: parent.width
                spacing: 0
                visible: root.waiting

                PulseBadge {
                    id: badge
                    objectName: "waitingBadge"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 10
                    size: 46
                    readonly property bool apple: root.account.authProviderInFlight === "apple"
                    AppleMark {
                        objectName: "waitingAppleLogo"
                        visible: badge.apple
                        size: 19
                        y: -1
                    }
                    GoogleMark {
                        objectName: "waitingGoogleLogo"
                        visible: !badge.apple
                        size: 19
                    }
                }
                UiText {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 20
                    text: root.t.gateWaitTitle
                    size: 15
                    weight: Font.DemiBold
                }
                Row {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 12
                    spacing: 6
                    UiText {
                        objectName: "reopenButton"
                        text: root.t.gateWaitReopen
                        size: 12
                        weight: Font.Medium
                        color: Theme.accentBlue
                        Clickable {
                            anchors.fill: parent
                            onClicked: root.account.reopenBrowser()
                        }
                    }
                    UiText {
                        text: "·"
                        size: 12
                        color: Theme.ink32
                    }
                    GrayTextButton {
                        objectName: "cancelButton"
                        label: root.t.cancelBtn
                        onAction: root.account.cancelSignIn()
                    }
                }
            }
        }
    }

    component FeatureRow: RowLayout {
        id: row
        property string symbol
        property string title
        property string detail
        Layout.preferredWidth: 340
        spacing: 13
        Symbol {
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 1
            Layout.preferredWidth: 22
            name: row.symbol
            size: 15
            weight: Font.Medium
            color: Theme.ink
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 4
            UiText {
                Layout.fillWidth: true
                text: row.title
                size: 14
                weight: Font.DemiBold
                wrapMode: Text.Wrap
            }
            UiText {
                Layout.fillWidth: true
                text: row.detail
                size: 13
                color: Qt.rgba(0, 0, 0, 0.5)
                wrapMode: Text.Wrap
            }
        }
    }

    component TermsLink: UiText {
        id: link
        property string label
        signal activated
        text: label
        size: 11
        color: Theme.ink45
        font.underline: true
        Clickable {
            anchors.fill: parent
            onClicked: link.activated()
        }
    }
}
