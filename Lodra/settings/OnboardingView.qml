import QtQuick
import QtQuick.Layouts
import Lodra

// The first-run onboarding: a white card over a soft grey gradient with two
// steps — choosing a recognition engine (downloaded in the background), then
// the microphone and the global hotkey. Finishing the second step ends it for
// good.
Item {
    id: view
    required property ModelCenter models
    required property DictationService dictation
    required property AudioInputs inputs
    objectName: "onboardingView"

    property int step: 1
    readonly property int stepCount: 2
    // The model id selected on the engine step.
    property string choice: ""
    // The two conditions of the second step: the audio server has a
    // microphone, and global input works in this session.
    readonly property bool micReady: view.inputs.inputDevices.length > 0
    readonly property bool axReady: view.dictation.axTrusted
    readonly property var t: Texts.strings
    // The offered engine whose id is `choice` (an empty map when none).
    readonly property var selectedEntry: entryOf(choice, view.models.engineChoices.revision)
    readonly property bool hasSelection: selectedEntry.modelId !== undefined

    // The arguments name what the values depend on.
    function entryOf(id, revision) {
        return view.models.engineChoices.get(id);
    }

    function finish() {
        if (step < stepCount)
            step = step + 1;
        else
            AppStore.preferences.finishOnboarding();
    }
    // Keeps a choice that is still offered; otherwise the first engine offered.
    function makeDefaultChoice() {
        const engines = view.models.engineChoices;
        if (engines.indexOf(choice) >= 0)
            return;
        choice = engines.count > 0 ? engines.idAt(0) : view.models.systemModelID;
    }
    function downloadAndStart(needed) {
        if (needed)
            view.models.downloadOnboardingChoice(selectedEntry.modelId);
        finish();
    }
    // The step ends by itself once both conditions hold while it shows; a
    // step entered with both already met waits for "Later".
    function continueWhenReady() {
        if (step === 2 && micReady && axReady)
            finish();
    }

    Component.onCompleted: makeDefaultChoice()
    onVisibleChanged: if (visible) makeDefaultChoice()
    onMicReadyChanged: continueWhenReady()
    onAxReadyChanged: continueWhenReady()

    // The overlay takes every click and wheel turn away from the window below.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onWheel: wheel => wheel.accepted = true
    }
    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: "#F7F8FB" }
            GradientStop { position: 1; color: "#E8EBF1" }
        }
    }

    // The card with its shadows; a window shorter than the card shows it
    // smaller, whole.
    Item {
        anchors.fill: parent
        scale: Math.min(1, (view.height - 24) / Math.max(1, card.height))

        // The card's two soft shadows, a wide one far below and a tight one
        // close, each built of rounded layers that fade out over its blur.
        Repeater {
            model: {
                const layers = [];
                for (const [alpha, blur, offset] of [[0.18, 32, 24], [0.08, 4, 2]]) {
                    const n = Math.max(2, Math.round(blur / 3));
                    for (let i = 0; i < n; ++i)
                        layers.push({ grow: blur * (i + 1) / n * 0.75, offset: offset, alpha: alpha / n });
                }
                return layers;
            }
            delegate: Rectangle {
                required property var modelData
                x: card.x - modelData.grow
                y: card.y + modelData.offset - modelData.grow
                width: card.width + 2 * modelData.grow
                height: card.height + 2 * modelData.grow
                radius: 22 + modelData.grow
                color: Qt.rgba(0x1A / 255, 0x1A / 255, 0x2E / 255, modelData.alpha)
            }
        }

        Rectangle {
            id: card
            objectName: "onboardingCard"
            anchors.centerIn: parent
            width: 560
            height: cardColumn.implicitHeight
            radius: 22
            color: "white"
            clip: true

            ColumnLayout {
                id: cardColumn
                width: parent.width
                spacing: 0

                // Header: step dots, counter and the step's hero block over a glow.
                Item {
                    Layout.fillWidth: true
                    implicitHeight: header.implicitHeight
                    HeaderGlow {
                        anchors.fill: parent
                    }
                    ColumnLayout {
                        id: header
                        width: parent.width
                        spacing: 0
                        RowLayout {
                            Layout.fillWidth: true
                            Layout.leftMargin: 20
                            Layout.rightMargin: 20
                            Layout.topMargin: 18
                            Row {
                                spacing: 1
                                Repeater {
                                    model: view.stepCount
                                    delegate: Item {
                                        required property int index
                                        objectName: "stepDot" + (index + 1)
                                        width: 14
                                        height: 14
                                        Rectangle {
                                            anchors.centerIn: parent
                                            width: 8
                                            height: 8
                                            radius: 4
                                            color: view.step === parent.index + 1 ? Qt.rgba(0, 0, 0, 0.40) : Theme.ink16
                                        }
                                        Clickable {
                                            anchors.fill: parent
                                            shape: "circle"
                                            onClicked: view.step = parent.index + 1
                                        }
                                    }
                                }
                            }
                            Item {
                                Layout.fillWidth: true
                            }
                            UiText {
                                objectName: "stepCounter"
                                text: "0" + view.step + " / 0" + view.stepCount
                                font.family: Theme.monoFamily
                                size: 11
                                font.letterSpacing: 0.88
                                color: Qt.rgba(0, 0, 0, 0.35)
                            }
                        }
                        // Hero of step 1: the logo, the title and the promise.
                        ColumnLayout {
                            objectName: "heroEngine"
                            // (a nested layout stretches only up to this)
                            Layout.maximumWidth: Number.POSITIVE_INFINITY
                            visible: view.step === 1
                            Layout.fillWidth: true
                            Layout.topMargin: 22
                            Layout.bottomMargin: 26
                            spacing: 0
                            Item {
                                Layout.alignment: Qt.AlignHCenter
                                implicitWidth: 56
                                implicitHeight: 56
                                WaveMark {
                                    anchors.centerIn: parent
                                    barWidth: 1.9
                                    maxHeight: 44
                                }
                            }
                            UiText {
                                Layout.alignment: Qt.AlignHCenter
                                Layout.topMargin: 20
                                text: view.t.obModelTitle
                                size: 24
                                weight: Font.DemiBold
                                font.letterSpacing: -0.3
                            }
                            UiText {
                                Layout.alignment: Qt.AlignHCenter
                                Layout.topMargin: 8
                                text: view.t.obWelcomeSub
                                size: 13
                                color: Qt.rgba(0, 0, 0, 0.50)
                                horizontalAlignment: Text.AlignHCenter
                                lineHeight: 1.2
                            }
                        }
                        // Hero of step 2: the hotkey on a key cap.
                        ColumnLayout {
                            objectName: "heroPermissions"
                            // (a nested layout stretches only up to this)
                            Layout.maximumWidth: Number.POSITIVE_INFINITY
                            visible: view.step === 2
                            Layout.fillWidth: true
                            Layout.topMargin: 22
                            Layout.bottomMargin: 26
                            spacing: 0
                            Rectangle {
                                Layout.alignment: Qt.AlignHCenter
                                implicitWidth: 86
                                implicitHeight: 64
                                radius: 13
                                color: "white"
                                border.width: 0.5
                                border.color: Qt.rgba(0, 0, 0, 0.14)
                                Column {
                                    anchors.centerIn: parent
                                    spacing: 2
                                    Symbol {
                                        anchors.horizontalCenter: parent.horizontalCenter
                                        name: "keyboard"
                                        size: 20
                                        color: Qt.rgba(0, 0, 0, 0.82)
                                    }
                                    UiText {
                                        objectName: "keyCapText"
                                        anchors.horizontalCenter: parent.horizontalCenter
                                        text: view.dictation.hotkeyText.toUpperCase()
                                        size: 11
                                        font.letterSpacing: 1.54
                                        color: Qt.rgba(0, 0, 0, 0.38)
                                    }
                                }
                            }
                            UiText {
                                Layout.alignment: Qt.AlignHCenter
                                Layout.topMargin: 18
                                text: view.t.obPermTitle
                                size: 24
                                weight: Font.DemiBold
                                font.letterSpacing: -0.3
                            }
                            UiText {
                                Layout.alignment: Qt.AlignHCenter
                                Layout.topMargin: 8
                                text: view.t.obPermSub
                                size: 13
                                color: Qt.rgba(0, 0, 0, 0.50)
                            }
                        }
                    }
                }

                // The step's content; a step change cross-fades.
                Item {
                    Layout.fillWidth: true
                    Layout.leftMargin: 44
                    Layout.rightMargin: 44
                    Layout.bottomMargin: 30
                    implicitHeight: view.step === 1 ? engineStep.implicitHeight : permissionStep.implicitHeight
                    OnboardingEngineStep {
                        id: engineStep
                        width: parent.width
                        onboarding: view
                        opacity: view.step === 1 ? 1 : 0
                        visible: opacity > 0
                        Behavior on opacity {
                            NumberAnimation { duration: 250; easing.type: Easing.InOutQuad }
                        }
                    }
                    OnboardingPermissionStep {
                        id: permissionStep
                        width: parent.width
                        onboarding: view
                        opacity: view.step === 2 ? 1 : 0
                        visible: opacity > 0
                        Behavior on opacity {
                            NumberAnimation { duration: 250; easing.type: Easing.InOutQuad }
                        }
                    }
                }

                // While the chosen engine downloads: its name, the progress and a bar.
                Rectangle {
                    objectName: "downloadFooter"
                    visible: view.hasSelection && view.selectedEntry.stateKind === "downloading"
                    Layout.fillWidth: true
                    implicitHeight: visible ? footerColumn.implicitHeight + 22 : 0
                    // Rounded like the card at the bottom, square at the top.
                    color: "transparent"
                    Rectangle {
                        width: parent.width
                        height: Math.max(0, parent.height - 22)
                        color: Qt.rgba(0, 0, 0, 0.018)
                    }
                    Item {
                        anchors.bottom: parent.bottom
                        width: parent.width
                        height: Math.min(parent.height, 22)
                        clip: true
                        Rectangle {
                            anchors.bottom: parent.bottom
                            width: parent.width
                            height: 44
                            radius: 22
                            color: Qt.rgba(0, 0, 0, 0.018)
                        }
                    }
                    Rectangle {
                        width: parent.width
                        height: 0.5
                        color: Theme.ink07
                    }
                    ColumnLayout {
                        id: footerColumn
                        anchors.fill: parent
                        anchors.leftMargin: 20
                        anchors.rightMargin: 20
                        anchors.topMargin: 11
                        anchors.bottomMargin: 11
                        spacing: 7
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 12
                            UiText {
                                objectName: "downloadFooterName"
                                Layout.fillWidth: true
                                text: view.hasSelection ? view.selectedEntry.shortName.toUpperCase() + " — " + view.t.obDownloading : ""
                                font.family: Theme.monoFamily
                                font.letterSpacing: 1.1
                                size: 11
                                color: Qt.rgba(0, 0, 0, 0.38)
                                elide: Text.ElideRight
                            }
                            UiText {
                                objectName: "downloadFooterPercent"
                                text: view.hasSelection ? Math.floor(view.selectedEntry.progress * 100) + "%" : ""
                                font.family: Theme.monoFamily
                                size: 11
                                color: Qt.rgba(0, 0, 0, 0.38)
                            }
                        }
                        GreenProgressBar {
                            Layout.fillWidth: true
                            progress: view.hasSelection ? view.selectedEntry.progress * 100 : 0
                        }
                    }
                }
            }
        }
        // The card's children are clipped square: the header's glow would fill
        // its top corners, so they are cut back out in the background's colour.
        // (The download footer rounds its own bottom corners.)
        Canvas {
            anchors.fill: card
            onWidthChanged: requestPaint()
            onHeightChanged: requestPaint()
            onYChanged: requestPaint()
            onPaint: {
                const ctx = getContext("2d");
                ctx.reset();
                const r = 22, w = width, h = height;
                const background = y => {
                    const t = Math.max(0, Math.min(1, (card.y + y) / Math.max(1, view.height)));
                    const mix = (a, b) => (a + (b - a) * t) / 255;
                    return Qt.rgba(mix(0xF7, 0xE8), mix(0xF8, 0xEB), mix(0xFB, 0xF1), 1);
                };
                // corner point, arc centre, arc start and end angles
                const corners = [[0, 0, r, r, Math.PI, 1.5 * Math.PI], [w, 0, w - r, r, 1.5 * Math.PI, 2 * Math.PI]];
                for (const [px, py, cx, cy, from, to] of corners) {
                    ctx.fillStyle = background(py);
                    ctx.beginPath();
                    ctx.moveTo(px, py);
                    ctx.lineTo(cx + r * Math.cos(from), cy + r * Math.sin(from));
                    ctx.arc(cx, cy, r, from, to, false);
                    ctx.closePath();
                    ctx.fill();
                }
            }
        }
        // The card's hairline border, over its content.
        Rectangle {
            anchors.fill: card
            radius: 22
            color: "transparent"
            border.width: 0.5
            border.color: Qt.rgba(0, 0, 0, 0.06)
        }
    }
}
