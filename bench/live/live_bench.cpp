// The live engine as a user meets it, through the test harness's virtual
// microphone ("vmic", fed by playing into "vmic_sink"):
//
//   latency <pocketsphinx|sensevoice> [runs]
//       time from starting to play speech into the microphone to the first
//       partial on the main thread, and from the first loud chunk the engine
//       took in to that partial (the engine's own share).
//   idle-session <pocketsphinx|sensevoice|none> [seconds]
//       CPU of the process while a session listens to silence ("none": a
//       backend that only takes the audio, so the capture path alone).
//   idle-prewarmed <sensevoice> [seconds]
//       CPU of the process with a prewarmed engine, an input monitor and no
//       session.
//
// Run inside scripts/test-env.sh (it provides the server and the microphone).
#include "Lodra/live/inputs_module/pulse_input_monitor.h"
#include "Lodra/live/microphone_live_engine.h"
#include "Nerova/engines/apple_speech_backend.h"

#include <QGuiApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <QTest>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

using namespace lodra;
using Clock = std::chrono::steady_clock;

namespace {

const std::filesystem::path fixtures = LODRA_BENCH_FIXTURES;

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& tv) { return double(tv.tv_sec) + double(tv.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs the event loop for `milliseconds` without polling (QTest::qWait wakes
// every few milliseconds, which would show in the idle figures).
void runFor(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// A backend that takes the audio and recognises nothing: the cost of the
// capture path alone.
class DrainingBackend final : public nerova::TranscriptionEngine {
public:
    using nerova::TranscriptionEngine::transcribe;
    nerova::EventStream transcribe(nerova::AudioStream audio, const nerova::TranscriptionOptions&) override
    {
        return nerova::spawnStream<nerova::TranscriptionEvent>(
            [audio = std::move(audio)](const nerova::Sender<nerova::TranscriptionEvent>& out) mutable {
                while (audio.next(out.stopToken())) {
                }
            });
    }
};

MicrophoneLiveEngine::Parts partsFor(const QString& model)
{
    MicrophoneLiveEngine::Parts parts = MicrophoneLiveEngine::Parts::real();
    if (model == QStringLiteral("none")) {
        parts.recognizers.makeSherpa = [](const auto&, auto, const auto&) -> Recognizer {
            return std::make_shared<DrainingBackend>();
        };
        parts.recognizers.makeWhisper = [](const auto&, const auto&, const auto&) -> Recognizer {
            return std::make_shared<DrainingBackend>();
        };
    }
    return parts;
}

LiveEngineContext contextFor(const QString& model)
{
    LiveEngineContext context;
    context.language = UILanguage::en;
    if (model == QStringLiteral("pocketsphinx")) {
        context.modelID = systemRecognizerID;
    } else {
        context.modelID = QStringLiteral("sensevoice-small");
        context.modelFolder = fixtures / "onnx" / "sense-voice";
    }
    return context;
}

int latency(const QString& model, int runs)
{
    MicrophoneLiveEngine engine;
    const LiveEngineContext context = contextFor(model);
    engine.prewarm(context);
    QTest::qWait(2000);
    std::vector<double> endToEnd, engineShare;
    for (int run = 0; run < runs; ++run) {
        std::optional<Clock::time_point> loud, partial;
        bool levelsFlow = false;
        bool finished = false;
        engine.start(context, [&](const LiveEvent& e) {
            const auto now = Clock::now();
            if (e.kind == LiveEvent::Kind::level) {
                levelsFlow = true;
                if (!loud && e.level > 0.2F)
                    loud = now;
            } else if (e.kind == LiveEvent::Kind::partial || e.kind == LiveEvent::Kind::final) {
                if (!partial)
                    partial = now;
            } else if (e.kind == LiveEvent::Kind::error) {
                std::fprintf(stderr, "error: %s\n", qPrintable(e.text));
            } else if (e.kind == LiveEvent::Kind::finished) {
                finished = true;
            }
        });
        if (!QTest::qWaitFor([&] { return levelsFlow; }, 10000)) {
            std::fprintf(stderr, "no audio from the virtual microphone\n");
            return 1;
        }
        QTest::qWait(500); // the engine hears silence first
        QProcess player;
        const auto played = Clock::now();
        player.start(QStringLiteral("paplay"), {QStringLiteral("-d"), QStringLiteral("vmic_sink"),
                                                QString::fromStdString((fixtures / "audio" / "speech.wav").string())});
        QTest::qWaitFor([&] { return partial.has_value(); }, 10000);
        player.waitForFinished(20000);
        engine.stop();
        QTest::qWaitFor([&] { return finished; }, 20000);
        engine.takeRecording();
        if (!partial || !loud) {
            std::fprintf(stderr, "run %d: no partial\n", run + 1);
            continue;
        }
        endToEnd.push_back(ms(*partial - played));
        engineShare.push_back(ms(*partial - *loud));
        std::printf("run %d: play→partial %.0f ms, first loud chunk→partial %.0f ms\n", run + 1, endToEnd.back(),
                    engineShare.back());
    }
    if (endToEnd.empty())
        return 1;
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("%s: median play→partial %.0f ms (max %.0f); median loud chunk→partial %.0f ms\n",
                qPrintable(model), median(endToEnd), *std::max_element(endToEnd.begin(), endToEnd.end()),
                median(engineShare));
    return 0;
}

int idleSession(const QString& model, int seconds)
{
    MicrophoneLiveEngine engine(partsFor(model));
    const LiveEngineContext context = contextFor(model);
    engine.prewarm(context);
    QTest::qWait(2000);
    size_t levels = 0;
    size_t texts = 0;
    engine.start(context, [&](const LiveEvent& e) {
        if (e.kind == LiveEvent::Kind::level)
            ++levels;
        else if (e.kind == LiveEvent::Kind::partial || e.kind == LiveEvent::Kind::final)
            ++texts;
    });
    QTest::qWait(2000); // capture settles
    const double cpu0 = cpuSeconds();
    const auto t0 = Clock::now();
    runFor(seconds * 1000);
    const double cpu = cpuSeconds() - cpu0;
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    engine.stop();
    QTest::qWait(500);
    std::printf("%s session over %.0f s of silence: CPU %.2f %% of one core (%zu level events, %zu texts)\n",
                qPrintable(model), wall, 100.0 * cpu / wall, levels, texts);
    return 0;
}

int idlePrewarmed(const QString& model, int seconds)
{
    MicrophoneLiveEngine engine;
    PulseAudioInputMonitor monitor;
    monitor.start();
    engine.prewarm(contextFor(model));
    QTest::qWait(3000);
    const double cpu0 = cpuSeconds();
    const auto t0 = Clock::now();
    runFor(seconds * 1000);
    const double cpu = cpuSeconds() - cpu0;
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf("prewarmed %s engine + input monitor, no session, %.0f s: CPU %.3f %% of one core (%zu devices)\n",
                qPrintable(model), wall, 100.0 * cpu / wall, monitor.devices().size());
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    const QString model = args.value(2, QStringLiteral("sensevoice"));
    if (mode == QStringLiteral("latency"))
        return latency(model, args.value(3, QStringLiteral("5")).toInt());
    if (mode == QStringLiteral("idle-session"))
        return idleSession(model, args.value(3, QStringLiteral("60")).toInt());
    if (mode == QStringLiteral("idle-prewarmed"))
        return idlePrewarmed(model, args.value(3, QStringLiteral("60")).toInt());
    std::fprintf(stderr, "usage: live_bench latency|idle-session|idle-prewarmed [pocketsphinx|sensevoice] [runs|seconds]\n");
    return 2;
}
