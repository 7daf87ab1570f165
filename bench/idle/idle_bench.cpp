// What the program costs while nobody uses it: the CPU time of the whole
// process (every thread: GUI, render, audio, workers) over `seconds` on each
// screen of the real window, loaded as the program loads it, and on the home
// screen while the window is unfocused, minimised and hidden.
//   idle_bench [seconds=30]
// Run it on a display (scripts/test-env.sh gives one); with
// QT_QUICK_BACKEND=software it measures Qt Quick's software renderer, without
// it the renderer the program chooses (the software one where OpenGL has no
// graphics hardware, as under Xvfb; QSG_RHI_BACKEND=opengl forces OpenGL).
// The figure is the share of one core; the frames drawn in the same time
// come with it.
#include "Lodra/app/app_store.h"
#include "Lodra/app/application.h"
#include "Lodra/app/scene_graph_choice.h"
#include "Lodra/core/background.h"
#include "Lodra/records/record_store.h"
#include "common/measure.h"
#include "common/qt_wait.h"
#include "records/bench_records.h"

#include <QApplication>
#include <QEventLoop>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QRasterWindow>
#include <QSGRendererInterface>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>

using namespace lodra;

namespace {

// Runs the event loop for `ms` without a polling timer of its own, so the
// time measured is the program's.
void idle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

const char* backendName(QQuickWindow* window)
{
    switch (window->rendererInterface()->graphicsApi()) {
    case QSGRendererInterface::Software: return "software";
    case QSGRendererInterface::OpenGL: return "OpenGL";
    default: return "other";
    }
}

} // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/config")));
    QApplication app(argc, argv);
    {
        // A few records, so that the history and the transcript have rows.
        const RecordStore store(std::filesystem::path(home.path().toStdString()) / "data" / "Lodra" / "Records");
        std::mt19937 rng(7);
        for (int i = 0; i < 30; ++i)
            store.save(bench::makeRecord(rng, i, 40));
    }

    std::atomic<int> frames = 0;
    auto store = std::make_unique<AppStore>(AppStoreOptions::forApplication(QCoreApplication::arguments()));
    store->preferences()->setShowOnboarding(false);
    AppStore::setQmlInstance(store.get());
    // The renderer the program would choose here.
    chooseSceneGraphBackend();
    auto engine = std::make_unique<QQmlApplicationEngine>();
    QQuickWindow* window = loadMainWindow(*engine, *store);
    if (!window) {
        std::printf("the main window did not load\n");
        return 1;
    }
    QObject::connect(window, &QQuickWindow::frameSwapped, [&frames] { ++frames; });
    window->show();
    bench::pumpUntil([&] { return frames > 0 && store->records()->loaded(); });
    waitForBackgroundWork(30000);
    idle(2000);
    // In front, with the focus, as a window is while its user looks at it.
    window->requestActivate();
    bench::pumpUntil([&] { return window->isActive(); }, 10000);
    std::printf("renderer: %s; %d s per state; window active: %d\n", backendName(window), seconds, window->isActive());
    std::printf("%-28s %8s %8s\n", "state", "cpu %", "frames/s");

    auto measure = [&](const char* name, const std::function<void()>& enter) {
        enter();
        idle(2000); // let the change settle
        const int frames0 = frames;
        const double cpu0 = bench::processCpuSeconds();
        idle(seconds * 1000);
        const double cpu = bench::processCpuSeconds() - cpu0;
        std::printf("%-28s %8.1f %8.1f\n", name, 100.0 * cpu / seconds, double(frames - frames0) / seconds);
    };
    auto screen = [&](const char* view) { return [&store, view] { store->setViewName(QString::fromLatin1(view)); }; };

    measure("live (ready)", screen("live"));
    measure("files", screen("files"));
    measure("history", screen("history"));
    measure("dictation", screen("dictation"));
    measure("settings", screen("settings"));
    measure("transcript", [&] {
        const auto records = store->records()->records();
        if (!records.isEmpty())
            store->records()->actions()->openRecord(records.front());
    });

    // The home screen while the user is elsewhere.
    QRasterWindow other;
    other.resize(200, 200);
    measure("live, window unfocused", [&] {
        store->setViewName(QStringLiteral("live"));
        other.show();
        other.requestActivate();
    });
    std::printf("    (focus: main window active %d)\n", window->isActive());
    other.hide();
    window->requestActivate();
    measure("live, window minimised", [&] { window->showMinimized(); });
    std::printf("    (visibility %d, exposed %d)\n", int(window->visibility()), window->isExposed());
    measure("live, window hidden", [&] { window->hide(); });
    window->show();
    return 0;
}
