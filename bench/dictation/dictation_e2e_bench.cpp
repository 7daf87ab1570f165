// A whole hotkey dictation with the application's parts (store, X11 hotkey
// listener, dictation controller with its indicator, paste at the cursor,
// live engine on PocketSphinx with a grammar), about 5 s of espeak-ng speech
// played into the virtual microphone each round. Measured from the second
// hotkey press (the XTest key release) to the text in a focused field of
// another process, split into:
//   - press -> engine asked to stop (hotkey, store, controller);
//   - engine asked to stop -> engine finished (the engine's final decode);
//   - engine finished -> text in the field (controller, paste, other side);
// "beyond the decode" is the total less the engine's share.
//   scripts/test-env.sh build/bench/dictation/dictation_e2e_bench [rounds=5]
#include "dictation/dictation_rig.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <QtQml/QQmlExtensionPlugin>

// Xlib last: its macros clash with Qt's headers.
#include "dictation/x11_test_support.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <vector>

Q_IMPORT_QML_PLUGIN(LodraPlugin)

using namespace lodra;
using namespace lodra::test;
using Clock = std::chrono::steady_clock;

namespace {

constexpr unsigned rCtrl = 105;
const QString sentence = QStringLiteral(
    "turn on the kitchen light please and open the garage door then play some music in the living room");

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void report(const char* what, std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    double sum = 0;
    for (double v : values)
        sum += v;
    std::printf("%-40s n=%zu  median %7.1f ms  mean %7.1f ms  max %7.1f ms\n", what, values.size(),
                values[values.size() / 2], sum / static_cast<double>(values.size()), values.back());
}

// Seconds of sound in a PCM WAV file (header of espeak-ng's output).
double wavSeconds(const QString& path)
{
    std::ifstream in(path.toStdString(), std::ios::binary);
    char header[44];
    if (!in.read(header, sizeof header))
        return 0;
    auto u32 = [&](int at) {
        return static_cast<quint32>(static_cast<unsigned char>(header[at]))
            | static_cast<quint32>(static_cast<unsigned char>(header[at + 1])) << 8
            | static_cast<quint32>(static_cast<unsigned char>(header[at + 2])) << 16
            | static_cast<quint32>(static_cast<unsigned char>(header[at + 3])) << 24;
    };
    const quint32 byteRate = u32(28);
    in.seekg(0, std::ios::end);
    return byteRate ? static_cast<double>(static_cast<quint64>(in.tellg()) - 44) / byteRate : 0;
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    if (qgetenv("LODRA_TEST_PULSE") != "1") {
        std::fprintf(stderr, "run inside scripts/test-env.sh (PulseAudio with the virtual microphone)\n");
        return 1;
    }
    UserKeyboard user;
    if (!user.display()) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    QTemporaryDir scratch;
    const QString speech = scratch.filePath(QStringLiteral("speech.wav"));
    QProcess espeak;
    espeak.start(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), QStringLiteral("en-us"), QStringLiteral("-s"),
                                               QStringLiteral("180"), QStringLiteral("-w"), speech, sentence});
    if (!espeak.waitForFinished(30000) || espeak.exitCode() != 0) {
        std::fprintf(stderr, "espeak-ng failed\n");
        return 1;
    }
    std::printf("speech: %.2f s\n", wavSeconds(speech));

    PasteTarget target;
    if (!target.focus(user.display())) {
        std::fprintf(stderr, "the paste target did not get the focus\n");
        return 1;
    }
    DictationRig rig(scratch.filePath(QStringLiteral("root")).toStdString());
    if (!rig.store->dictation()->axTrusted()) {
        std::fprintf(stderr, "no global input on this X server\n");
        return 1;
    }

    std::vector<double> toStop, decode, afterDecode, total, beyond;
    QString expected;
    for (int round = 0; round < rounds; ++round) {
        const int runs = rig.engine->starts;
        user.tap(rCtrl);
        if (!waitUntil([&] { return rig.engine->starts > runs && rig.engine->levels > 0; }, 10000)) {
            std::fprintf(stderr, "round %d: the engine did not start\n", round);
            return 1;
        }
        playIntoMicrophone(speech);
        // The recognizer hears the utterance end in the trailing silence.
        waitUntil([&] { return !rig.engine->finals.isEmpty(); }, 10000);
        const Clock::time_point pressed = Clock::now();
        user.tap(rCtrl);
        const QString before = target.text();
        if (!waitUntil([&] { return target.text() != before; }, 20000) || !rig.engine->stoppedAt || !rig.engine->finishedAt) {
            std::fprintf(stderr, "round %d: nothing pasted (finals: %s; engine runs %d, levels %d, stopped %d, finished %d; errors: %s)\n",
                         round, qPrintable(rig.engine->finals.join(QLatin1Char('|'))), rig.engine->starts,
                         rig.engine->levels, rig.engine->stoppedAt.has_value(), rig.engine->finishedAt.has_value(),
                         qPrintable(rig.engine->errors.join(QLatin1Char('|'))));
            return 1;
        }
        const Clock::time_point landed = target.textAt();
        toStop.push_back(ms(*rig.engine->stoppedAt - pressed));
        decode.push_back(ms(*rig.engine->finishedAt - *rig.engine->stoppedAt));
        afterDecode.push_back(ms(landed - *rig.engine->finishedAt));
        total.push_back(ms(landed - pressed));
        beyond.push_back(total.back() - decode.back());
        std::printf("round %d: %s\n", round, qPrintable(target.text().mid(before.size())));
        // Past the success flash and the engine spacing before the next round.
        settle(3000);
    }
    report("press -> engine asked to stop", toStop);
    report("engine's final decode", decode);
    report("engine finished -> text in the field", afterDecode);
    report("press -> text in the field", total);
    report("beyond the engine's final decode", beyond);
    return 0;
}
