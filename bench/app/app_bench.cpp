// The application with a large history, and a long live transcript.
//   app_bench [records=10000] [segments=200] [launches=5] [programs...=the built lodra and minimal_window]
// Run it on a display (scripts/test-env.sh gives one). It writes the records
// into a temporary data folder first (not timed), then
//  - real launches: the lodra program and the minimal Qt Quick window (or
//    each program named, to compare builds), taking turns, each started with
//    -lodraReportFirstFrame: from the process's start to its first frame and
//    the shared objects loaded by then, for a returning user and for a first
//    run (onboarding shown), and each program's median against the minimal
//    window's (a program named "minimal_window");
// and then, in this process:
//  - launch: from making the store to the first frame of the main window,
//    and until the records are loaded behind it;
//  - memory: RSS of the window and the loaded records against the size of
//    their JSON, and the packed segments' share (run it again with 10 records:
//    the difference of the two RSS figures is what the records take);
//  - search: typing "zanzibar" into the history search one letter at a time:
//    time on the GUI thread per keystroke, and until the list settles;
//  - live: 5,000 finals appended to the live transcript shown by a ListView,
//    time per append at the start and at the end.
#include "Lodra/app/app_store.h"
#include "Lodra/app/application.h"
#include "Lodra/core/background.h"
#include "Lodra/live/live_entry_model.h"
#include "Lodra/records/record_store.h"
#include "common/measure.h"
#include "common/qt_wait.h"
#include "records/bench_records.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>
#include <vector>

using namespace lodra;

using bench::median;
using bench::pumpUntil;
using bench::rssKiB;
using bench::threadCpuMs;

namespace {

// Starts each program `launches` times, taking turns, each until its first
// frame; prints every launch's time from process start to that frame, the
// median number of shared objects loaded by then, and the medians against
// the minimal window's.
void measureLaunches(const QStringList& programs, const char* label, int launches, const QString& settingsFile,
                     const QByteArray& settings)
{
    std::vector<std::vector<double>> ms(programs.size());
    std::vector<std::vector<double>> objects(programs.size());
    // An earlier build reports no count of shared objects.
    const QRegularExpression report(
        QStringLiteral("first frame: (\\d+) ms [^\\n]*?(?:, (\\d+) shared objects loaded)?\\n"));
    for (int i = 0; i < launches; ++i) {
        for (qsizetype p = 0; p < programs.size(); ++p) {
            QFile::remove(settingsFile);
            if (!settings.isEmpty()) {
                QDir().mkpath(QFileInfo(settingsFile).path());
                QFile file(settingsFile);
                if (file.open(QIODevice::WriteOnly))
                    file.write(settings);
            }
            QProcess lodra;
            lodra.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            lodra.start(programs.at(p), {QStringLiteral("-lodraReportFirstFrame")});
            if (!lodra.waitForFinished(120000)) {
                lodra.kill();
                lodra.waitForFinished();
            }
            const QString out = QString::fromUtf8(lodra.readAllStandardOutput());
            const auto match = report.match(out);
            if (match.hasMatch()) {
                ms[p].push_back(match.captured(1).toDouble());
                if (match.hasCaptured(2))
                    objects[p].push_back(match.captured(2).toDouble());
            } else {
                std::printf("%s: no first frame: %s\n", qPrintable(programs.at(p)), qPrintable(out.trimmed()));
            }
        }
    }
    std::optional<double> minimal;
    for (qsizetype p = 0; p < programs.size(); ++p) {
        if (programs.at(p).endsWith(QStringLiteral("minimal_window")) && !ms[p].empty())
            minimal = median(ms[p]);
    }
    for (qsizetype p = 0; p < programs.size(); ++p) {
        std::printf("real launch, %s, %s:", label, qPrintable(programs.at(p)));
        for (double v : ms[p])
            std::printf(" %.0f", v);
        if (!ms[p].empty()) {
            std::printf(" ms; median %.0f ms, min %.0f ms", median(ms[p]), *std::min_element(ms[p].begin(), ms[p].end()));
            if (!objects[p].empty())
                std::printf("; %.0f shared objects", median(objects[p]));
            if (minimal)
                std::printf("; %.2fx the minimal window", median(ms[p]) / *minimal);
        }
        std::printf("\n");
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 10'000;
    const int segments = argc > 2 ? std::atoi(argv[2]) : 200;
    const int launches = argc > 3 ? std::atoi(argv[3]) : 5;
    QStringList programs;
    for (int i = 4; i < argc; ++i)
        programs << QString::fromLocal8Bit(argv[i]);
    if (programs.isEmpty())
        programs << QStringLiteral(LODRA_BINARY) << QStringLiteral(LODRA_MINIMAL_WINDOW);

    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/config")));
    QGuiApplication app(argc, argv);

    std::uintmax_t jsonBytes = 0;
    {
        const RecordStore store(std::filesystem::path(home.path().toStdString()) / "data" / "Lodra" / "Records");
        std::mt19937 rng(42);
        for (int i = 0; i < count; ++i) {
            const TranscriptRecord r = bench::makeRecord(rng, i, segments);
            jsonBytes += encodeRecord(r).size();
            store.save(r);
        }
    }
    std::printf("%d records x %d segments, %.1f MiB of JSON\n", count, segments,
                static_cast<double>(jsonBytes) / (1 << 20));

    // ---- real launches ----
    const QString settingsFile = home.path() + QStringLiteral("/config/Lodra/settings.json");
    if (launches > 0) {
        measureLaunches(programs, "returning user", launches, settingsFile, R"({"lodra.onboarding.done": true})");
        measureLaunches(programs, "first run", launches, settingsFile, {});
    }
    QFile::remove(settingsFile); // this process's store starts as a first run, as before

    // ---- launch ----
    const long rssBefore = rssKiB();
    QElapsedTimer launch;
    launch.start();
    // Counted on the render thread: made before the window, so that it
    // outlives it.
    std::atomic<int> frames = 0;
    AppStore store(AppStoreOptions::forApplication(QCoreApplication::arguments()));
    AppStore::setQmlInstance(&store);
    const qint64 storeMs = launch.elapsed();
    QQmlApplicationEngine engine;
    QQuickWindow* window = loadMainWindow(engine, store);
    if (!window) {
        std::printf("the main window did not load\n");
        return 1;
    }
    const qint64 loadMs = launch.elapsed();
    QObject::connect(window, &QQuickWindow::frameSwapped, [&] { ++frames; });
    window->show();
    pumpUntil([&] { return frames > 0; }, 120000, 5);
    const qint64 firstPaintMs = launch.elapsed();
    RecordLibrary& library = *store.records();
    pumpUntil([&] { return library.loaded(); }, 120000, 5);
    const qint64 loadedMs = launch.elapsed();
    waitForBackgroundWork(30000);
    QCoreApplication::processEvents();
    const long rssLoaded = rssKiB();
    std::printf("launch to first painted window: %lld ms (store made after %lld ms, window loaded after %lld ms; "
                "records listed after %lld ms; %d rows)\n",
                static_cast<long long>(firstPaintMs), static_cast<long long>(storeMs), static_cast<long long>(loadMs),
                static_cast<long long>(loadedMs), library.count());
    std::printf("memory: RSS +%.1f MiB with the window and %d records = %.2fx their JSON\n",
                (rssLoaded - rssBefore) / 1024.0, library.count(),
                (rssLoaded - rssBefore) * 1024.0 / static_cast<double>(jsonBytes));
    {
        qsizetype packed = 0;
        for (const auto& r : library.all()->records())
            packed += r->segments.bytes();
        const struct mallinfo2 mi = mallinfo2();
        std::printf("        packed segments %.1f MiB; malloc: %.1f MiB in use, %.1f MiB free in its arenas, %.1f MiB "
                    "mapped\n",
                    static_cast<double>(packed) / (1 << 20), static_cast<double>(mi.uordblks) / (1 << 20),
                    static_cast<double>(mi.fordblks) / (1 << 20), static_cast<double>(mi.hblkhd) / (1 << 20));
    }

    // ---- history search, letter by letter ----
    // The screen is shown and drawn first: building it is not part of a
    // keystroke (bench/history measures it).
    const int framesBefore = frames;
    store.showHistory();
    pumpUntil([&] { return frames > framesBefore; }, 10000);
    pumpUntil([] { return false; }, 300);
    RecordFilterModel& history = *library.history();
    const QString word = QStringLiteral("zanzibar");
    std::vector<double> guiMs, settleMs;
    double guiMax = 0;
    for (int round = 0; round < 3; ++round) {
        for (qsizetype n = 1; n <= word.size(); ++n) {
            QSignalSpy settled(&history, &RecordFilterModel::searchSettled);
            const double cpu0 = threadCpuMs();
            QElapsedTimer t;
            t.start();
            store.records()->setHistorySearch(word.left(n));
            double gui = threadCpuMs() - cpu0;
            // What runs on the GUI thread when the result arrives counts too.
            while (settled.count() == 0 && t.elapsed() < 60000) {
                const double c0 = threadCpuMs();
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
                if (settled.count() > 0)
                    gui += threadCpuMs() - c0;
            }
            settleMs.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
            guiMs.push_back(gui);
            guiMax = std::max(guiMax, gui);
        }
        std::printf("  \"%s\": %d rows; GUI thread ms per key:", qPrintable(word), history.rowCount());
        for (size_t k = guiMs.size() - static_cast<size_t>(word.size()); k < guiMs.size(); ++k)
            std::printf(" %.1f", guiMs[k]);
        std::printf("\n");
        store.records()->setHistorySearch({});
        pumpUntil([&] { return !history.searching(); }, 120000, 5);
    }
    std::printf("history search keystroke: GUI thread median %.2f ms, max %.2f ms; list settled after median %.1f ms, "
                "max %.1f ms\n",
                median(guiMs), guiMax, median(settleMs), *std::max_element(settleMs.begin(), settleMs.end()));

    // ---- live transcript ----
    LiveEntryModel* entries = store.live()->entriesModel();
    QQmlComponent view(&engine);
    view.setData(R"(
        import QtQuick
        import QtQuick.Window
        Window {
            width: 600; height: 800; visible: true
            property alias model: list.model
            ListView {
                id: list
                anchors.fill: parent
                delegate: Text { required property string text; width: ListView.view.width; text: text; wrapMode: Text.Wrap }
                onCountChanged: positionViewAtEnd()
            }
        }
    )", QUrl(QStringLiteral("live.qml")));
    std::unique_ptr<QObject> liveWindow(view.create());
    if (!liveWindow) {
        std::printf("live view: %s\n", qPrintable(view.errorString()));
        return 1;
    }
    liveWindow->setProperty("model", QVariant::fromValue(entries));
    constexpr int appends = 5000;
    std::vector<double> perAppend;
    perAppend.reserve(appends);
    for (int i = 0; i < appends; ++i) {
        TranscriptSegment s{QUuid::createUuid(), formatElapsed(i * 3), 1 + i % 2,
                            QStringLiteral("Final number %1 of a long live session, with a few words.").arg(i)};
        QElapsedTimer t;
        t.start();
        entries->append(std::move(s));
        perAppend.push_back(static_cast<double>(t.nsecsElapsed()) / 1e3);
        if (i % 50 == 0)
            QCoreApplication::processEvents();
    }
    auto slice = [&](int from, int to) {
        return median(std::vector<double>(perAppend.begin() + from, perAppend.begin() + to));
    };
    std::printf("live transcript: %d appends with a ListView attached: median %.1f us for the first 500, %.1f us for "
                "the last 500\n",
                appends, slice(0, 500), slice(appends - 500, appends));
    return 0;
}
