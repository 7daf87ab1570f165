// The history screen over a large record folder.
//   history_bench [records=10000] [segments=200]
// Run it on a display (scripts/test-env.sh gives one). It writes the records
// into a temporary data folder (not timed), starts the main window, waits
// until the records are listed, then:
//  - first paint: from asking for the history screen to the first frame that
//    shows it (wall time and GUI-thread CPU time);
//  - search as you type: "zanzibar" typed into the screen's search field one
//    key at a time (real key events through the text field): GUI-thread CPU
//    time per keystroke until the list has settled and a frame is drawn,
//    and the wall time until then.
#include "Lodra/app/app_store.h"
#include "Lodra/core/background.h"
#include "Lodra/records/record_store.h"
#include "records/bench_records.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace lodra;

namespace {

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

template <class Pred>
void pumpUntil(Pred done, int timeoutMs = 120000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double maxOf(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 10'000;
    const int segments = argc > 2 ? std::atoi(argv[2]) : 200;

    std::setvbuf(stdout, nullptr, _IONBF, 0);
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/config")));
    QGuiApplication app(argc, argv);
    {
        const RecordStore store(std::filesystem::path(home.path().toStdString()) / "data" / "Lodra" / "Records");
        std::mt19937 rng(42);
        for (int i = 0; i < count; ++i)
            store.save(bench::makeRecord(rng, i, segments));
    }
    std::printf("%d records x %d segments\n", count, segments);

    AppStore store(AppStoreOptions::forApplication(QCoreApplication::arguments()));
    store.setShowOnboarding(false);
    AppStore::setQmlInstance(&store);
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.load(QUrl(QStringLiteral("qrc:/Lodra/app/Main.qml")));
    auto* window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (!window) {
        std::printf("the main window did not load\n");
        return 1;
    }
    std::atomic<int> frames = 0; // counted on the render thread
    QObject::connect(window, &QQuickWindow::frameSwapped, [&] { ++frames; });
    window->show();
    RecordLibrary& library = *store.recordLibrary();
    pumpUntil([&] { return frames > 0 && library.loaded(); });
    waitForBackgroundWork(30000);
    QTest::qWait(500);
    std::printf("records listed: %d (%d in the history)\n", library.count(), library.history()->count());

    // ---- first paint of the history screen ----
    std::vector<double> paintWall, paintCpu;
    for (int round = 0; round < 5; ++round) {
        store.setViewName(QStringLiteral("live"));
        QTest::qWait(200);
        const int before = frames;
        const double cpu0 = threadCpuMs();
        QElapsedTimer t;
        t.start();
        store.showHistory();
        pumpUntil([&] { return frames > before; }, 10000);
        paintWall.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        paintCpu.push_back(threadCpuMs() - cpu0);
    }
    std::printf("history screen, request to first frame: median %.1f ms (GUI thread %.1f ms), max %.1f ms\n",
                median(paintWall), median(paintCpu), maxOf(paintWall));

    // ---- search as you type, through the text field ----
    auto* field = window->findChild<QQuickItem*>(QStringLiteral("historySearchField"));
    if (!field) {
        std::printf("no search field\n");
        return 1;
    }
    // Key events go to the active window's focus item.
    window->requestActivate();
    QTest::qWaitForWindowActive(window, 5000);
    field->forceActiveFocus();
    RecordFilterModel& history = *library.history();
    const QString word = QStringLiteral("zanzibar");
    std::vector<double> keyCpu, keyWall;
    for (int round = 0; round < 3; ++round) {
        for (const QChar c : word) {
            const int before = frames;
            const double cpu0 = threadCpuMs();
            QElapsedTimer t;
            t.start();
            QTest::keyClick(window, c.toLatin1());
            // Until the rows follow the text and a frame shows them; only
            // the time this thread is busy counts towards the keystroke.
            pumpUntil([&] { return !history.searching() && frames > before; }, 10000);
            keyWall.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
            keyCpu.push_back(threadCpuMs() - cpu0);
        }
        std::printf("  \"%s\": %d rows\n", qPrintable(store.historySearch()), history.count());
        for (int i = 0; i < word.size(); ++i)
            QTest::keyClick(window, Qt::Key_Backspace);
        pumpUntil([&] { return !history.searching(); });
        QTest::qWait(200);
    }
    std::printf("search keystroke: GUI thread median %.2f ms, max %.2f ms; rows and frame after median %.1f ms, "
                "max %.1f ms\n",
                median(keyCpu), maxOf(keyCpu), median(keyWall), maxOf(keyWall));
    return 0;
}
