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
#include "Lodra/app/application.h"
#include "Lodra/core/background.h"
#include "Lodra/records/record_store.h"
#include "common/app_window.h"
#include "common/measure.h"
#include "common/qt_wait.h"
#include "records/bench_records.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

using namespace lodra;

using bench::maxOf;
using bench::median;
using bench::pumpUntil;
using bench::threadCpuMs;

namespace {

// Runs what deleteLater asked for: a screen left behind goes now, so that a
// search for an item cannot find its dying copy.
void settle(int ms)
{
    pumpUntil([] { return false; }, ms);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The search field of the history screen on show (an earlier copy may still
// be waiting for deletion).
QQuickItem* visibleSearchField(QQuickWindow* window)
{
    for (auto* item : window->findChildren<QQuickItem*>(QStringLiteral("historySearchField"))) {
        if (item->isVisible() && item->window() == window)
            return item;
    }
    return nullptr;
}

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

    // Frames are counted on the render thread: the counter outlives the
    // window and its connection (see the end).
    std::atomic<int> frames = 0;
    auto [store, engine, window] = bench::openAppWindow(QCoreApplication::arguments());
    if (!window)
        return 1;
    const QMetaObject::Connection counting =
        QObject::connect(window, &QQuickWindow::frameSwapped, [&frames] { ++frames; });
    window->show();
    const int status = [&] {
    RecordLibrary& library = *store->records();
    pumpUntil([&] { return frames > 0 && library.loaded(); });
    waitForBackgroundWork(30000);
    QTest::qWait(500);
    std::printf("records listed: %d (%d in the history)\n", library.count(), library.history()->count());

    // ---- first paint of the history screen ----
    std::vector<double> paintWall, paintCpu;
    for (int round = 0; round < 5; ++round) {
        store->setViewName(QStringLiteral("live"));
        QTest::qWait(200);
        const int before = frames;
        const double cpu0 = threadCpuMs();
        QElapsedTimer t;
        t.start();
        store->showHistory();
        pumpUntil([&] { return frames > before; }, 10000);
        paintWall.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        paintCpu.push_back(threadCpuMs() - cpu0);
    }
    std::printf("history screen, request to first frame: median %.1f ms (GUI thread %.1f ms), max %.1f ms\n",
                median(paintWall), median(paintCpu), maxOf(paintWall));

    // ---- search as you type, through the text field ----
    // Key events go to the focus item of the active window: the window is
    // activated and the field of the screen on show takes the focus, or the
    // run stops here (typing into nothing would only measure timeouts).
    settle(300);
    QPointer<QQuickItem> field = visibleSearchField(window);
    if (!field) {
        std::printf("no search field on the history screen\n");
        return 1;
    }
    window->requestActivate();
    if (!QTest::qWaitForWindowActive(window, 5000)) {
        std::printf("the window did not become active: keys would go nowhere\n");
        return 1;
    }
    field->forceActiveFocus();
    if (!pumpUntil([&] { return field && field->hasActiveFocus(); }, 5000)) {
        std::printf("the search field did not take the focus\n");
        return 1;
    }
    RecordFilterModel& history = *library.history();
    const QString word = QStringLiteral("zanzibar");
    std::vector<double> keyCpu, keyWall, keyLongest;
    for (int round = 0; round < 3; ++round) {
        for (qsizetype n = 1; n <= word.size(); ++n) {
            const int before = frames;
            const double cpu0 = threadCpuMs();
            QElapsedTimer t;
            t.start();
            QTest::keyClick(window, word[n - 1].toLatin1());
            double longest = threadCpuMs() - cpu0;
            // Until the rows follow the text and a frame shows them; only
            // the time this thread is busy counts towards the keystroke, and
            // its longest single pass is what could hold up a frame.
            auto followed = [&] {
                return store->records()->historySearch() == word.left(n) && !history.searching() && frames > before;
            };
            QTimer tick; // wakes the wait below to look again
            tick.start(2);
            while (!followed() && t.elapsed() < 10000) {
                const double pass0 = threadCpuMs();
                QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
                longest = std::max(longest, threadCpuMs() - pass0);
            }
            if (!followed()) {
                std::printf("a keystroke did not reach the search (the text is \"%s\")\n",
                            qPrintable(store->records()->historySearch()));
                return 1;
            }
            keyWall.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
            keyCpu.push_back(threadCpuMs() - cpu0);
            keyLongest.push_back(longest);
        }
        std::printf("  \"%s\": %d rows; GUI thread ms per key:", qPrintable(store->records()->historySearch()), history.count());
        for (size_t k = keyCpu.size() - static_cast<size_t>(word.size()); k < keyCpu.size(); ++k)
            std::printf(" %.1f", keyCpu[k]);
        std::printf("\n");
        for (int i = 0; i < word.size(); ++i)
            QTest::keyClick(window, Qt::Key_Backspace);
        pumpUntil([&] { return store->records()->historySearch().isEmpty() && !history.searching(); }, 10000);
        settle(200);
    }
    std::printf("search keystroke: GUI thread median %.2f ms, max %.2f ms (longest single pass: median %.2f ms, "
                "max %.2f ms); rows and frame after median %.1f ms, max %.1f ms\n",
                median(keyCpu), maxOf(keyCpu), median(keyLongest), maxOf(keyLongest), median(keyWall),
                maxOf(keyWall));
    return 0;
    }();

    // Taken down in order: no more frames counted, the screens and the QML
    // engine before the store they read, background work finished first.
    QObject::disconnect(counting);
    window->hide();
    waitForBackgroundWork(30000);
    settle(100);
    engine.reset();
    AppStore::setQmlInstance(nullptr);
    waitForBackgroundWork(30000);
    store.reset();
    return status;
}
