// Resident memory of the application after live sessions and file jobs end:
// the store and the main window as the program makes them, the real live
// engine on the test harness's virtual microphone ("vmic", fed by playing
// into "vmic_sink") and the real file queue, both with the system recognizer.
//
//   memory_bench sessions [count=10] [seconds=12] [en|zh]
//       `count` live sessions of about `seconds` each, speech played into
//       the microphone throughout; RSS once each has ended and its record
//       and recording are written.
//   memory_bench files [count=10] [minutes=5] [en|zh]
//       `count` MP3 files of `minutes` of speech, one after the other
//       through the file queue; RSS once each job is done.
//
// Before the first and after every round it prints RSS and what malloc holds
// in use and keeps free in its arenas, so that a growth can be told apart
// from memory freed but not given back (MEMORY_BENCH_TRIM=1 gives back
// what is free before each reading, for comparison). Run inside
// scripts/test-env.sh.
#include "Lodra/app/app_store.h"
#include "Lodra/app/application.h"
#include "Lodra/core/background.h"
#include "Lodra/files/file_queue.h"
#include "common/measure.h"
#include "common/qt_wait.h"

#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

using namespace lodra;
using bench::pumpUntil;
using bench::rssKiB;

namespace {

const std::filesystem::path fixtures = LODRA_BENCH_FIXTURES;

QString fixture(const char* name)
{
    return QString::fromStdString((fixtures / "audio" / name).string());
}

void report(const QString& what, long idleKiB)
{
    const struct mallinfo2 mi = mallinfo2();
    const long rss = rssKiB();
    std::printf("%-12s RSS %6.1f MiB (%+6.1f over idle); malloc in use %6.1f MiB, free in arenas %6.1f MiB\n",
                qPrintable(what),
                rss / 1024.0, (rss - idleKiB) / 1024.0, static_cast<double>(mi.uordblks + mi.hblkhd) / (1 << 20),
                static_cast<double>(mi.fordblks) / (1 << 20));
    std::fflush(stdout);
}

// Lets queued results and background work settle, and deletes what was
// handed to deleteLater(): processEvents() outside an exec() loop leaves
// those for good, where the program's own event loop deletes them.
void settle()
{
    waitForBackgroundWork(60000);
    pumpUntil([] { return false; }, 1500, 20);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    pumpUntil([] { return false; }, 300, 20);
    if (qEnvironmentVariableIsSet("MEMORY_BENCH_TRIM"))
        malloc_trim(0);
}

bool playSpeech(double seconds)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < seconds * 1000) {
        QProcess player;
        player.start(QStringLiteral("paplay"), {QStringLiteral("-d"), QStringLiteral("vmic_sink"), fixture("speech.wav")});
        if (!player.waitForStarted(10000))
            return false;
        pumpUntil([&] { return player.state() == QProcess::NotRunning; }, 30000, 20);
        if (player.exitCode() != 0)
            return false;
    }
    return true;
}

int sessions(AppStore& store, int count, double seconds, long idle)
{
    for (int i = 1; i <= count; ++i) {
        store.live()->toggleRecording();
        if (!pumpUntil([&] { return !store.live()->audioLevels().empty() || !store.live()->recording(); }, 20000)) {
            std::printf("session %d: no audio from the virtual microphone\n", i);
            return 1;
        }
        if (!playSpeech(seconds)) {
            std::printf("paplay failed\n");
            return 1;
        }
        pumpUntil([] { return false; }, 1200, 20); // the last utterance ends
        const int recordsBefore = store.records()->count();
        if (store.live()->recording())
            store.live()->toggleRecording();
        if (!pumpUntil([&] { return !store.live()->recording() && store.live()->pendingWork() == 0; }, 60000)) {
            std::printf("session %d did not end\n", i);
            return 1;
        }
        settle();
        report(QStringLiteral("session %1").arg(i, 2), idle);
        if (store.records()->count() == recordsBefore)
            std::printf("             (no text was recognised in this session: nothing saved)\n");
    }
    return 0;
}

int files(AppStore& store, int count, int minutes, const QString& dir, long idle)
{
    // The spoken sentence, over and over, for the length asked for.
    const QString file = dir + QStringLiteral("/speech-%1min.mp3").arg(minutes);
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                  QStringLiteral("-y"), QStringLiteral("-stream_loop"), QStringLiteral("-1"), QStringLiteral("-i"),
                  fixture("speech16k.wav"), QStringLiteral("-t"), QString::number(minutes * 60), QStringLiteral("-c:a"),
                  QStringLiteral("libmp3lame"), QStringLiteral("-b:a"), QStringLiteral("64k"), file});
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0) {
        std::printf("ffmpeg could not write the test file\n");
        return 1;
    }
    FileQueue& queue = *store.files();
    for (int i = 1; i <= count; ++i) {
        store.files()->addFiles({QUrl::fromLocalFile(file)});
        const QString id = queue.jobs().back().id;
        const auto over = [&] {
            const auto job = queue.job(id);
            return job && (job->status.kind == JobStatus::Kind::done || job->status.kind == JobStatus::Kind::failed)
                && !queue.runningJobId();
        };
        if (!pumpUntil(over, 30 * 60 * 1000, 50)) {
            std::printf("file %d did not finish\n", i);
            return 1;
        }
        settle();
        report(QStringLiteral("file %1").arg(i, 2), idle);
        if (queue.job(id)->status.kind != JobStatus::Kind::done)
            std::printf("             (the job failed)\n");
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/config")));
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    if (mode != QStringLiteral("sessions") && mode != QStringLiteral("files")) {
        std::fprintf(stderr, "usage: memory_bench sessions [count] [seconds] [en|zh] | files [count] [minutes] [en|zh]\n");
        return 2;
    }
    const int count = args.value(2, QStringLiteral("10")).toInt();
    const QString language = args.value(4, QStringLiteral("en"));

    AppStore store(AppStoreOptions::forApplication(args));
    AppStore::setQmlInstance(&store);
    QQmlApplicationEngine engine;
    QQuickWindow* window = loadMainWindow(engine, store);
    if (!window) {
        std::printf("the main window did not load\n");
        return 1;
    }
    window->show();
    store.preferences()->setLanguageRaw(language);
    store.preferences()->finishOnboarding();
    pumpUntil([&] { return store.records()->loaded(); }, 60000);
    settle();
    const long idle = rssKiB();
    std::printf("%s, %s interface, live model %s, file model %s\n", qPrintable(mode), qPrintable(language),
                qPrintable(store.models()->liveModelID()), qPrintable(store.models()->fileModelID()));
    report(QStringLiteral("idle"), idle);

    const int status = mode == QStringLiteral("sessions")
        ? sessions(store, count, args.value(3, QStringLiteral("12")).toDouble(), idle)
        : files(store, count, args.value(3, QStringLiteral("5")).toInt(), home.path(), idle);
    // Ends without tearing anything down: under heaptrack, what the rounds
    // left behind then shows as still allocated at the end.
    std::fflush(stdout);
    std::_Exit(status);
}
