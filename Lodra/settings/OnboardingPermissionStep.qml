import QtQuick
import QtQuick.Layouts
import Lodra

// Step 2 of the onboarding: what hotkey dictation needs from this desktop —
// a microphone on the audio server, and global input (an X11 session with
// XInput2 and XTest) — each marked granted or with what the user can do,
// and "Later" to go on without them.
ColumnLayout {
    id: step
    objectName: "permissionStep"
    required property var onboarding
    readonly property var t: Texts.strings

    spacing: 0

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 0.5
        color: Theme.ink07
    }
    // Microphone.
    ColumnLayout {
        objectName: "micSection"
        Layout.fillWidth: true
        Layout.topMargin: 14
        Layout.bottomMargin: 14
        Layout.leftMargin: 2
        Layout.rightMargin: 2
        spacing: 0
        OnboardingPermissionRow {
            Layout.fillWidth: true
            icon: "mic"
            title: step.t.obMic
            detail: step.t.obMicDesc
            granted: step.onboarding.micReady
            PillButton {
                objectName: "micButton"
                visible: !step.onboarding.micReady && !step.onboarding.inputs.listUnavailable
                label: step.t.obMicSettings
                style: "green"
                size: 12
                onAction: step.onboarding.inputs.requestMicrophone()
            }
        }
        UiText {
            objectName: "micHint"
            visible: !step.onboarding.micReady
            Layout.fillWidth: true
            Layout.topMargin: 9
            Layout.leftMargin: 32
            text: step.onboarding.inputs.listUnavailable
                  ? step.t.srcUnavailableHint(step.onboarding.inputs.unavailableFault) : step.t.obMicMissing
            size: 11
            color: Theme.ink32
            wrapMode: Text.Wrap
        }
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 0.5
        color: Theme.ink07
    }
    // Global hotkey: nothing to grant on X11; when the session cannot offer
    // it, the hint says why and what to do.
    ColumnLayout {
        objectName: "axSection"
        Layout.fillWidth: true
        Layout.topMargin: 14
        Layout.bottomMargin: 14
        Layout.leftMargin: 2
        Layout.rightMargin: 2
        spacing: 0
        OnboardingPermissionRow {
            Layout.fillWidth: true
            icon: "keyboard"
            title: step.t.obAx
            detail: step.t.obAxDesc
            granted: step.onboarding.axReady
        }
        UiText {
            objectName: "axHint"
            visible: !step.onboarding.axReady
            Layout.fillWidth: true
            Layout.topMargin: 9
            Layout.leftMargin: 32
            text: step.onboarding.dictation.axIssueText.length > 0 ? step.onboarding.dictation.axIssueText : step.t.setDictPermDesc
            size: 11
            color: Theme.ink32
            wrapMode: Text.Wrap
        }
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 0.5
        color: Theme.ink07
    }
    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: 16
        GrayTextButton {
            objectName: "laterButton"
            label: step.t.obLater
            onAction: step.onboarding.finish()
        }
        Item {
            Layout.fillWidth: true
            Layout.minimumWidth: 12
        }
        UiText {
            text: step.t.obPermNote
            size: 11
            color: Theme.ink32
        }
    }
}
