// A save storm while a live session runs: the longest stall of the GUI thread.
//   LD_PRELOAD=build/bench/saves/libslow_fsync.so \
//     scripts/test-env.sh build/bench/saves/save_storm_bench [records=100] [everyMs=10] [inline]
// "inline" saves as the program did before records had a writer thread: the
// record's file written (encoded, flushed, renamed, the folder flushed) on
// the GUI thread, then listed.
// The application with its window shown and a (demo) live session running
// saves `records` records, one every `everyMs` ms, as dictations do (listed at
// once). A precise 2 ms timer on the GUI thread measures how long it went
// unanswered; the figures cover the storm until every record is on disk, and
// then as long a stretch with no saves (what drawing the window and the
// machine itself cost).
// Without the preload the disk is the machine's own.
#include "Lodra/core/background.h"
#include "Lodra/records/record_store.h"
#include "common/app_window.h"
#include "common/qt_wait.h"
#include "records/bench_records.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string_view>
#include <utility>
#include <vector>

using namespace lodra;

namespace {

bool inlineSaves = false;

// How a finished dictation's record is handed to the records.
void saveOne(AppStore& store, const TranscriptRecord& record, const std::filesystem::path& folder)
{
    if (inlineSaves) {
        RecordStore(folder).save(record); // on this, the GUI thread
        store.records()->all()->prepend(std::make_shared<const StoredRecord>(StoredRecord::from(record)));
        return;
    }
    store.records()->save(record, RecordListing::evenIfUnwritten);
}

bool allSaved(AppStore& store) { return store.records()->pendingWrites() == 0; }

} // namespace

int main(int argc, char* argv[])
{
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    const int everyMs = argc > 2 ? std::max(0, std::atoi(argv[2])) : 10;
    inlineSaves = argc > 3 && std::string_view(argv[3]) == "inline";
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/config")));
    QApplication app(argc, argv);

    QStringList arguments = QCoreApplication::arguments();
    arguments << QStringLiteral("-lodraDemoLive");
    auto [store, engine, window] = bench::openAppWindow(arguments);
    if (!window)
        return 1;
    window->show();
    bench::pumpUntil([&] { return store->records()->loaded(); });
    store->live()->toggleRecording();
    if (!bench::pumpUntil([&] { return store->live()->recording(); }, 30000)) {
        std::printf("the live session did not start\n");
        return 1;
    }
    bench::pumpUntil([] { return false; }, 1000); // the session settles in

    const std::filesystem::path folder = std::filesystem::path(home.path().toStdString()) / "data" / "Lodra" / "Records";
    std::mt19937 rng(11);
    std::vector<TranscriptRecord> records;
    for (int i = 0; i < count; ++i) {
        TranscriptRecord r = bench::makeRecord(rng, i, 12);
        r.origin = RecordOrigin::dictation;
        records.push_back(std::move(r));
    }

    // The probe: a 2 ms timer; a late tick is a stall of the GUI thread.
    std::vector<double> stalls;
    QElapsedTimer sinceTick;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        stalls.push_back(std::max(0.0, static_cast<double>(sinceTick.nsecsElapsed()) / 1e6 - 2.0));
        sinceTick.restart();
    });
    int next = 0;
    QTimer feeder;
    QObject::connect(&feeder, &QTimer::timeout, [&] {
        if (next < count)
            saveOne(*store, records[static_cast<std::size_t>(next++)], folder);
    });

    auto summary = [](std::vector<double> ms) {
        std::sort(ms.begin(), ms.end());
        const double longest = ms.empty() ? 0 : ms.back();
        const double p99 = ms.empty() ? 0 : ms[ms.size() * 99 / 100];
        const auto over16 = std::count_if(ms.begin(), ms.end(), [](double v) { return v > 16.0; });
        std::printf("longest %.1f ms, p99 %.1f ms, ticks over 16 ms: %lld of %zu\n", longest, p99,
                    static_cast<long long>(over16), ms.size());
    };
    QElapsedTimer storm;
    storm.start();
    sinceTick.start();
    probe.start(2);
    feeder.start(everyMs);
    bench::pumpUntil([&] { return next == count && allSaved(*store); }, 600000);
    const double seconds = static_cast<double>(storm.elapsed()) / 1000.0;
    probe.stop();
    feeder.stop();
    // Then as long again with no saves: what the window itself costs the GUI
    // thread (drawing the live session, the machine's own hiccups), to read
    // the storm's figure against.
    std::vector<double> storming = std::exchange(stalls, {});
    sinceTick.start();
    probe.start(2);
    bench::pumpUntil([] { return false; }, static_cast<int>(storm.elapsed()));
    probe.stop();

    std::printf("fsync delay: %s ms\n", qgetenv("SLOW_FSYNC_MS").isEmpty() ? (qgetenv("LD_PRELOAD").isEmpty() ? "none" : "50")
                                                                           : qgetenv("SLOW_FSYNC_MS").constData());
    std::printf("%d records, one every %d ms, saved %s, live session recording: %d\n", count, everyMs,
                inlineSaves ? "on the GUI thread (as before)" : "through the writer thread", store->live()->recording());
    std::printf("until all on disk: %.2f s\n", seconds);
    std::printf("GUI-thread stall during the storm: ");
    summary(storming);
    std::printf("GUI-thread stall as long with no saves: ");
    summary(stalls);
    std::printf("records on disk: %zu\n", RecordStore(folder).loadAll().size());

    store->live()->toggleRecording();
    store->live()->settleBeforeQuit(30000);
    store->records()->settleBeforeQuit(30000);
    engine.reset();
    store.reset();
    waitForBackgroundWork(30000);
    return 0;
}
