import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lodra

// Asked when the user quits while a transcript is not on disk (the disk or
// its folder refused it): quitting loses it. Quit anyway, or show it (its
// page offers Save again, Copy and Export). Escape or a click outside
// stays.
CardDialog {
    id: dialog
    objectName: "quitQuestion"
    anchors.centerIn: parent
    readonly property var t: Texts.strings
    readonly property var unsaved: AppStore.unsavedAtQuit

    width: 440
    titleObjectName: "quitQuestionTitle"
    messageObjectName: "quitQuestionMessage"
    titleText: t.quitAskTitle
    message: unsaved.message

    onClosed: {
        if (dialog.unsaved.asking)
            dialog.unsaved.answer(false);
    }
    // Shown while the store asks (the slot makes it on the first question).
    Component.onCompleted: {
        if (unsaved.asking)
            open();
    }
    Connections {
        target: dialog.unsaved
        function onAskingChanged() {
            if (dialog.unsaved.asking)
                dialog.open();
            else
                dialog.close();
        }
    }

    footer: Item {
        implicitHeight: buttons.implicitHeight + 40
        RowLayout {
            id: buttons
            anchors.right: parent.right
            anchors.rightMargin: 20
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 18
            spacing: 8
            PillButton {
                objectName: "quitAnywayButton"
                label: dialog.t.quitAnyway
                style: "bordered"
                onAction: dialog.unsaved.answer(true)
            }
            PillButton {
                objectName: "quitShowUnsavedButton"
                label: dialog.t.quitShowUnsaved
                style: "green"
                onAction: dialog.unsaved.showUnsaved()
            }
        }
    }
}
