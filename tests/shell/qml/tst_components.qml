import QtQuick
import QtTest
import Lodra

Item {
    id: scene
    width: 600
    height: 400

    Component {
        id: closeButton
        DialogCloseButton {}
    }
    Component {
        id: menuRow
        MenuRow {
            width: 300
            title: "Whisper"
            checked: true
        }
    }
    Component {
        id: chip
        CapsuleChip {
            icon: "mic"
            label: "A label long enough that it must be cut short in a narrow chip"
            showsChevron: true
        }
    }
    Component {
        id: pill
        TagPill {
            text: "NEW"
        }
    }
    Component {
        id: progress
        GreenProgressBar {}
    }
    Component {
        id: toggle
        GreenToggle {}
    }
    Component {
        id: waveform
        WaveformView {
            width: 300
        }
    }

    TestCase {
        name: "Components"
        when: windowShown

        function init() {
            failOnWarning(/.?/);
        }

        function test_closeButtonHitsOnlyItsCircle() {
            const button = createTemporaryObject(closeButton, scene, { x: 10, y: 10 });
            const spy = signalSpy.createObject(button, { target: button, signalName: "action" });
            mouseClick(button, 1, 1); // corner of the 24 × 24 frame, outside the circle
            compare(spy.count, 0);
            mouseClick(button, 12, 12);
            compare(spy.count, 1);
        }

        function test_menuRowGapSelects() {
            const row = createTemporaryObject(menuRow, scene);
            const spy = signalSpy.createObject(row, { target: row, signalName: "action" });
            mouseClick(row, row.width - 60, row.height / 2); // between text and checkmark
            compare(spy.count, 1);
        }

        function test_chipVariants_data() {
            return [
                { tag: "32 is small", h: 32, large: false, pad: 12 },
                { tag: "32.5 is large", h: 32.5, large: true, pad: 14 },
            ];
        }
        function test_chipVariants(data) {
            const c = createTemporaryObject(chip, scene, { chipHeight: data.h, width: 120 });
            compare(c.large, data.large);
            compare(c.height, data.h);
            compare(c.implicitWidth > 2 * data.pad, true);
        }

        function test_tagPillPadding_data() {
            return [
                { tag: "10.5 compact", size: 10.5, hpad: 8 },
                { tag: "11 normal", size: 11, hpad: 10 },
            ];
        }
        function test_tagPillPadding(data) {
            const p = createTemporaryObject(pill, scene, { size: data.size });
            compare(p.compact, data.size < 11);
            const label = p.children[0];
            fuzzyCompare(p.implicitWidth, label.implicitWidth + 2 * data.hpad, 0.01);
        }

        function test_progressFill_data() {
            return [
                { tag: "zero", progress: 0, width: 200, fill: 0 },
                { tag: "half", progress: 50, width: 200, fill: 100 },
                { tag: "negative", progress: -20, width: 200, fill: 0 },
                { tag: "fixed width 120", progress: 100, width: 120, fill: 120 },
            ];
        }
        function test_progressFill(data) {
            const bar = createTemporaryObject(progress, scene, { width: data.width, progress: data.progress });
            const fill = findChild(bar, "fill");
            tryCompare(fill, "width", data.fill, 3000);
        }

        function test_toggleFlips() {
            const t = createTemporaryObject(toggle, scene);
            const spy = signalSpy.createObject(t, { target: t, signalName: "toggled" });
            mouseClick(t);
            compare(t.isOn, true);
            mouseClick(t);
            compare(t.isOn, false);
            compare(spy.count, 2);
        }

        function test_waveformChoosesItsContent() {
            const w = createTemporaryObject(waveform, scene, { levels: [], active: false });
            compare(w.showsLive, false);
            w.active = true;
            compare(w.showsLive, true);
            w.active = false;
            w.levels = [0.5];
            compare(w.showsLive, true);
        }

        Component {
            id: signalSpy
            SignalSpy {}
        }
    }
}
