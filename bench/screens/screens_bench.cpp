// The live screen of the real window during a long session.
//   screens_bench [entries=5000] [seconds=20]
// Run it on a display (scripts/test-env.sh gives one). It starts a session on
// an engine of its own, appends `entries` finals (not timed), then for
// `seconds` sends a growing partial every 100 ms and a final every 2.5 s, as
// speech does. Figures:
//  - frame: the render loop's own time per frame (polish, sync, render,
//    swap; from Qt's "qt.scenegraph.time.renderloop" log), max, p99, mean;
//  - event: time on the GUI thread to take one partial or final (the store,
//    the models and the bindings that depend on them).
#include "Lodra/app/app_store.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

#include <algorithm>
#include <cstdio>
#include <vector>

Q_IMPORT_QML_PLUGIN(LodraPlugin)

using namespace lodra;

namespace {

class BenchEngine final : public LiveTranscriptionEngine {
public:
    void start(const LiveEngineContext&, EventHandler onEvent) override { handler = std::move(onEvent); }
    void pause() override {}
    void resume() override {}
    void stop() override
    {
        if (auto h = std::exchange(handler, nullptr))
            h(LiveEvent{LiveEvent::Kind::finished});
    }
    void prewarm(const LiveEngineContext&) override {}
    EventHandler handler;
};

std::vector<double> frameMs;
QtMessageHandler previousHandler = nullptr;

void collectFrames(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    static const QRegularExpression rendered(QStringLiteral("rendered .*in (\\d+(?:\\.\\d+)?)ms"));
    if (context.category && qstrcmp(context.category, "qt.scenegraph.time.renderloop") == 0) {
        if (auto m = rendered.match(message); m.hasMatch())
            frameMs.push_back(m.captured(1).toDouble());
        return;
    }
    previousHandler(type, context, message);
}

struct Summary {
    double max = 0, p99 = 0, mean = 0;
    std::size_t n = 0;
};
Summary summarize(std::vector<double> v)
{
    Summary s;
    s.n = v.size();
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    s.max = v.back();
    s.p99 = v[std::min(v.size() - 1, v.size() * 99 / 100)];
    double sum = 0;
    for (double x : v)
        sum += x;
    s.mean = sum / double(v.size());
    return s;
}

} // namespace

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    const int entries = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 20;

    QTemporaryDir dir;
    AppStoreOptions options;
    options.settings = std::make_shared<JsonFileSettings>(dir.filePath(QStringLiteral("settings.json")));
    options.dataRoot = dir.filePath(QStringLiteral("Lodra"));
    options.documentsDir = dir.filePath(QStringLiteral("Documents"));
    auto engineOwner = std::make_unique<BenchEngine>();
    BenchEngine* engine = engineOwner.get();
    options.engine = std::move(engineOwner);
    options.tickIntervalMs = 1000;
    AppStore store(std::move(options));
    store.preferences()->setLanguageRaw(QStringLiteral("en"));
    store.preferences()->setShowOnboarding(false);
    AppStore::setQmlInstance(&store);

    QQmlEngine qml;
    qml.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&qml);
    component.setData(R"(
        import QtQuick
        import Lodra
        Window {
            width: 1240
            height: 800
            visible: true
            RootView { anchors.fill: parent }
        }
    )", QUrl(QStringLiteral("bench.qml")));
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
    if (!window) {
        std::printf("window: %s\n", qPrintable(component.errorString()));
        return 1;
    }
    if (!QTest::qWaitForWindowExposed(window.get())) {
        std::printf("the window was not shown (no display?)\n");
        return 1;
    }

    store.live()->toggleRecording();
    if (!engine->handler) {
        std::printf("the session did not start\n");
        return 1;
    }
    auto send = [&](LiveEvent::Kind kind, const QString& text) { engine->handler(LiveEvent{kind, text, 1 + (entries % 3)}); };
    for (int i = 1; i <= entries; ++i) {
        send(LiveEvent::Kind::final, QStringLiteral("Final number %1 of a long live session, with a few more words to wrap.").arg(i));
        if (i % 250 == 0)
            QCoreApplication::processEvents();
    }
    QTest::qWait(1000);

    previousHandler = qInstallMessageHandler(collectFrames);
    QLoggingCategory::setFilterRules(QStringLiteral("qt.scenegraph.time.renderloop.debug=true"));

    std::vector<double> eventMs;
    QElapsedTimer clock;
    clock.start();
    QString partial;
    int tick = 0;
    QTimer timer;
    timer.setInterval(100);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QElapsedTimer t;
        t.start();
        if (++tick % 25 == 0) {
            send(LiveEvent::Kind::final, partial);
            partial.clear();
        } else {
            partial += QStringLiteral(" word%1").arg(tick);
            send(LiveEvent::Kind::partial, partial.trimmed());
        }
        eventMs.push_back(double(t.nsecsElapsed()) / 1e6);
    });
    timer.start();
    while (clock.elapsed() < seconds * 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    timer.stop();
    QLoggingCategory::setFilterRules(QString());
    qInstallMessageHandler(previousHandler);

    const Summary frames = summarize(frameMs);
    const Summary events = summarize(eventMs);
    std::printf("render loop: %s, platform %s\n", qPrintable(qEnvironmentVariable("QSG_RENDER_LOOP", QStringLiteral("default"))),
                qPrintable(QGuiApplication::platformName()));
    std::printf("live screen, %d entries, partial every 100 ms for %d s (%d entries at the end)\n", entries, seconds,
                int(store.live()->entries().size()));
    std::printf("  frames: %zu, max %.1f ms, p99 %.1f ms, mean %.2f ms, over 16 ms: %ld\n", frames.n, frames.max, frames.p99,
                frames.mean, long(std::count_if(frameMs.begin(), frameMs.end(), [](double x) { return x > 16.0; })));
    std::printf("  events: %zu, max %.2f ms, p99 %.2f ms, mean %.3f ms on the GUI thread\n", events.n, events.max, events.p99,
                events.mean);
    store.live()->toggleRecording();
    AppStore::setQmlInstance(nullptr);
    return 0;
}
