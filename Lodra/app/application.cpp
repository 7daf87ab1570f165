#include "Lodra/app/application.h"
#include "Lodra/app/test_driver.h"

#include "Lodra/core/app_info.h"
#include "Lodra/core/app_module.h"
#include "Lodra/core/background.h"
#include "Lodra/core/error_text.h"
#include "Lodra/app/app_store.h"
#include "Lodra/app/first_frame_report.h"
#include "Lodra/app/font_choice.h"
#include "Lodra/app/launch_meeting.h"
#include "Lodra/app/qt_file_dialogs.h"
#include "Lodra/app/qt_translations.h"
#include "Lodra/app/scene_graph_choice.h"
#include "Lodra/app/single_instance.h"
#include "Lodra/app/tray_icon.h"
#include "Lodra/app/window_place.h"
#include "Lodra/records/qt_media_player.h"
#include "Lodra/account/url_scheme.h"
#include "Lodra/live/session_recovery.h"
#include "Lodra/updates/updater.h"
#include "Nerova/core/log.h"
#include "Nerova/engines/native_engines.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QIcon>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>
#include <QLoggingCategory>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickWindow>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

Q_LOGGING_CATEGORY(lcApp, "lodra.app")

namespace lodra {
namespace {

// A URL handed to the program on its command line (a sign-in callback that
// the desktop opens with the application).
QUrl urlArgument(const QStringList& arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments.at(i);
        if (arg.startsWith(QLatin1Char('-'))) {
            if (arg == QStringLiteral("-lodraFeedOverride"))
                ++i; // its value is not a URL to open
            continue;
        }
        const QUrl url(arg, QUrl::StrictMode);
        if (url.isValid() && !url.scheme().isEmpty() && url.scheme() != QStringLiteral("file"))
            return url;
    }
    return {};
}

void bringForward(QQmlApplicationEngine& engine)
{
    for (QObject* root : engine.rootObjects()) {
        if (auto* window = qobject_cast<QQuickWindow*>(root)) {
            // A window manager places a window that shows again as it would
            // a new one, unless the window names its place: it comes back
            // where it was when it closed (setting the geometry, even the
            // same, makes Qt name it).
            if (!window->isVisible())
                window->setGeometry(window->geometry());
            window->show();
            window->raise();
            window->requestActivate();
        }
    }
}

// Qt's messages (ours carry their "[area]" prefix) go to the one log sink:
// the system log, and standard error when it is a terminal.
void forwardToLog(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    nerova::LogLevel level = nerova::LogLevel::info;
    switch (type) {
    case QtDebugMsg: level = nerova::LogLevel::debug; break;
    case QtInfoMsg: level = nerova::LogLevel::info; break;
    case QtWarningMsg: level = nerova::LogLevel::warning; break;
    case QtCriticalMsg:
    case QtFatalMsg: level = nerova::LogLevel::error; break;
    }
    nerova::log(level, message.toStdString());
}

// SIGTERM (log-out, `kill`), SIGINT and SIGHUP end the event loop, so the
// store is destroyed in order: running downloads are stopped and joined.
int signalPipe[2] = {-1, -1};

void onQuitSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[0], &byte, 1);
}

void quitOnSignals(QObject* owner)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [] {
        char byte = 0;
        [[maybe_unused]] const auto got = ::read(signalPipe[1], &byte, 1);
        qCInfo(lcApp) << "[app] quitting on a signal";
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        sigaction(sig, &action, nullptr);
}

// Whether the workers ended before the program did (endBackgroundWork).
bool workersEnded = true;

// Every worker runs to its end before `main` returns: library code that ran
// on while the exit handlers tear the libraries down would crash the
// program. Everything the store started was told to stop as it went, and
// stops within moments: a decode or a Whisper model load at its next step,
// a file's decoding at its next packet, a download at its next read. What
// still runs after that is native work that cannot be cut (a sherpa-onnx
// model load, a speaker diarization) or stuck, and holds nothing the user
// would lose: every record, journal, recording and setting was settled
// before. Then the program ends without the exit handlers (endProgram),
// and first gives back the recovery attempts that work had counted: a quit
// is no failed attempt.
void endBackgroundWork()
{
    constexpr int patienceMs = 5000;
    QElapsedTimer waited;
    waited.start();
    workersEnded = waitForBackgroundWork(patienceMs);
    if (!workersEnded) {
        qCWarning(lcApp) << "[app] background work did not end in" << patienceMs / 1000
                         << "s; ending without the exit handlers";
        if (const int given = takeBackRecoveryAttemptsUnderWay(); given > 0)
            qCInfo(lcApp) << "[app] gave back" << given << "recovery attempts the quit cut short";
    } else if (waited.elapsed() > 1000) {
        qCInfo(lcApp) << "[app] waited" << waited.elapsed() << "ms for background work to end";
    }
}

// Returns `status` from `main`, or, when a worker may still be inside a
// library, ends the process at once: nothing runs the exit handlers under
// it.
int endProgram(int status)
{
    if (!workersEnded) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}

} // namespace

namespace {

QUrl mainWindowUrl()
{
    return QUrl(QStringLiteral("qrc:/Lodra/app/Main.qml"));
}

// Main.qml's minimum size.
constexpr QSize mainWindowMinimum{1000, 660};

} // namespace

void afterFirstFrame(QQuickWindow& window, QObject& context, std::function<void()> work)
{
    auto once = [work = std::move(work), done = std::make_shared<bool>(false)] {
        if (!std::exchange(*done, true))
            work();
    };
    // The first frame is swapped on the render thread; the work runs here.
    QObject::connect(&window, &QQuickWindow::frameSwapped, &context, once,
                     static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
    // A window that is not shown (or never painted) still gets it done.
    QTimer::singleShot(3000, &context, once);
}

std::unique_ptr<QQmlComponent> startReadingMainWindow(QQmlApplicationEngine& engine)
{
    engine.addImportPath(QStringLiteral("qrc:/"));
    return std::make_unique<QQmlComponent>(&engine, mainWindowUrl(), QQmlComponent::Asynchronous);
}

QQuickWindow* loadMainWindow(QQmlApplicationEngine& engine, AppStore& store)
{
    store.holdBootstrap();
    // The Lodra QML module lives in the resources under /Lodra.
    engine.addImportPath(QStringLiteral("qrc:/"));
    // Where the window was when Lodra last quit, as it is made (moved
    // afterwards, it would show first where the desktop puts it).
    if (const QVariantMap place = savedWindowPlace(store.settings(), mainWindowMinimum); !place.isEmpty())
        engine.setInitialProperties(place);
    engine.load(mainWindowUrl());
    auto* window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (!window) {
        store.releaseBootstrap();
        return nullptr;
    }
    // Then the engines' module opens on a worker, and the start-up work runs
    // once it is open: the bootstrap makes the live model's recognizer,
    // which must not wait for the module on the GUI thread. A module that is
    // missing or damaged is logged and told once; the window stays, and each
    // feature that needs the module says so again when it is used.
    afterFirstFrame(*window, store, [store = QPointer<AppStore>(&store)] {
        runInBackground([store] {
            std::exception_ptr engines;
            try {
                nerova::nativeEngines();
            } catch (const nerova::Error&) {
                engines = std::current_exception();
            }
            backOnMain(store, [engines](AppStore& s) {
                s.releaseBootstrap();
                if (engines)
                    s.enginesUnavailable(engines);
            });
            // Ready before a recording is first played.
            if (!openPlaybackModule())
                backOnMain(store, [fault = appModuleFaultToTell(playbackModuleFile)](AppStore& s) {
                    s.tellMissingPart(s.strings().playbackModuleUnusable(fault));
                });
        });
    });
    return window;
}

namespace {

// Every window of the program leaves the screen: the main window, a menu or
// a dictation's indicator.
void letTheWindowsGo()
{
    for (QWindow* window : QGuiApplication::topLevelWindows())
        window->hide();
}

// What a quit waits for the live session and the records at most, together,
// and the live session alone; the records get at least the last figure
// (their writes are queued behind the session's own).
constexpr int quitSettleMs = 12'000;
constexpr int liveSettleMs = 10'000;
constexpr int recordsSettleLeastMs = 2'000;

// The application proper, as the primary instance; returns once the event
// loop ended and the store and the window are gone.
// `launchNotice`: the notice of a launch that waited for another Lodra to
// end, saying that Lodra is opening; it goes once the window is there.
int runPrimary(SingleInstance& instance, const QStringList& arguments, const QUrl& openedUrl,
               const QElapsedTimer& sinceMain, std::shared_ptr<void> launchNotice)
{
    quitOnSignals(QCoreApplication::instance());

    // Declared before the store: on the way out, after the store and the
    // window are gone, the work they stopped ends (see endBackgroundWork).
    struct DrainOnExit {
        ~DrainOnExit() { endBackgroundWork(); }
    } drainOnExit;
    // Made after the engine has started reading the window, but declared
    // before it: the window goes before the store it reads.
    std::optional<AppStore> storeSlot;

    chooseSceneGraphBackend();
    QQmlApplicationEngine engine;
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, &engine,
                     [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    // The window's QML and the modules it imports are read on the engine's
    // loader thread while this thread makes the store.
    const std::unique_ptr<QQmlComponent> reading = startReadingMainWindow(engine);

    // "lodra:" links (the Apple sign-in's way back) open this program.
    const SchemeRegistration linkHandler = registerUrlSchemeHandler(
        schemeHandlerProgram(QCoreApplication::applicationFilePath(), qEnvironmentVariable("LODRA_LAUNCHER")));
    // The modules the store asks for (the input devices) open after the
    // window's first frame.
    holdModuleLoading();
    AppStore& store = storeSlot.emplace(AppStoreOptions::forApplication(arguments));
    AppStore::setQmlInstance(&store);

    const QPointer<QQuickWindow> window = loadMainWindow(engine, store);
    if (!window) {
        releaseModuleLoading();
        return 1;
    }
    afterFirstFrame(*window, store, [&store, skipped = linkHandler.refused,
                                     notice = std::make_shared<std::shared_ptr<void>>(std::move(launchNotice))] {
        notice->reset();
        releaseModuleLoading();
        // Told once the window is there to show it.
        if (!skipped.isEmpty())
            store.tellLinkHandlerSkipped(skipped);
    });
    if (arguments.contains(QStringLiteral("-lodraReportFirstFrame")))
        reportFirstFrame(*window, sinceMain);
    // "-lodraReportToasts": each toast's text on standard output as well, a
    // line "toast: <text>", and each folder notice as it shows, a line
    // "notice: <text>" (for the tests that launch the program).
    if (arguments.contains(QStringLiteral("-lodraReportToasts"))) {
        QObject::connect(store.toaster(), &Toaster::changed, &store, [&store] {
            if (const auto& text = store.toaster()->current()) {
                std::printf("toast: %s\n", QString(*text).replace(QLatin1Char('\n'), QLatin1Char(' ')).toUtf8().constData());
                std::fflush(stdout);
            }
        });
        auto reportNotice = [&store, last = QString()]() mutable {
            const QString text = store.folderNotice()->text();
            if (!text.isEmpty() && text != std::exchange(last, text)) {
                std::printf("notice: %s\n", text.toUtf8().constData());
                std::fflush(stdout);
            }
            if (text.isEmpty())
                last.clear();
        };
        reportNotice();
        QObject::connect(store.folderNotice(), &FolderNotice::changed, &store, reportNotice);
    }

    if (arguments.contains(QStringLiteral("-lodraTestDriver")))
        startTestDriver(store);

    // Ctrl+Q, the tray's "Quit Lodra" and the close question's "Quit" end
    // the event loop; what the store still writes is settled below.
    QObject::connect(&store, &AppStore::quitRequested, &store, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    QtTranslations translations(store);
    // The tray icon with its menu (widgets), and the windows' icon (an SVG
    // icon engine), come after the first frame: it needs neither.
    // Once the quit has begun, neither comes back (see below).
    bool quitBegun = false;
    std::unique_ptr<TrayIcon> tray;
    afterFirstFrame(*window, store, [&tray, &store, &quitBegun] {
        QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/lodra.svg")));
        if (!quitBegun)
            tray = std::make_unique<TrayIcon>(store);
    });

    // The window comes forward for another launch, and when a sign-in's
    // browser has come back.
    QObject::connect(&store, &AppStore::showWindowRequested, &store, [&engine, &quitBegun] {
        if (!quitBegun)
            bringForward(engine);
    });
    QObject::connect(&instance, &SingleInstance::showRequested, &store, [&store] {
        qCInfo(lcApp) << "[app] another launch asked for the window";
        emit store.showWindowRequested();
    });
    // A link such as a sign-in callback (the window already came forward as
    // for any launch). Never logged whole: it may carry a state.
    QObject::connect(&instance, &SingleInstance::urlReceived, &store, [&store](const QUrl& url) {
        qCInfo(lcApp) << "[app] another launch passed a" << url.scheme() << "link";
        store.account()->handleOpenURL(url);
    });
    QObject::connect(&instance, &SingleInstance::quitRequested, &store, [] {
        qCInfo(lcApp) << "[app] another launch asked to quit";
        QCoreApplication::quit();
    });
    if (openedUrl.isValid())
        QMetaObject::invokeMethod(&store, [&store, openedUrl] { store.account()->handleOpenURL(openedUrl); }, Qt::QueuedConnection);

    const int status = QApplication::exec();
    // From here on, a launch meanwhile waits for this process to end and
    // then runs itself.
    instance.stopAnswering();
    // However Lodra quits (Ctrl+Q, the tray, the close question, another
    // launch's -lodraQuit, a signal), the window comes back there next time.
    // Then it goes at once, with every other window of the program and the
    // tray icon, and the hotkey stops: what is still written below happens
    // out of sight, and while it settles (the waits below run the event
    // loop) nothing the user does reaches the program: no click, menu or
    // hotkey starts a session, a file or a dictation that the quit would
    // cut short. (The hide reaches the display before a held quit waits.)
    quitBegun = true;
    if (window)
        saveWindowPlace(store.settings(), *window);
    letTheWindowsGo();
    tray.reset();
    store.dictation()->stopListeningForQuit();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // "-lodraHoldQuit" (for the tests that launch the program): the quit
    // then waits for standard input to end, as a slow one would, and says
    // so on standard output.
    if (arguments.contains(QStringLiteral("-lodraHoldQuit"))) {
        std::printf("quit: held until standard input ends\n");
        std::fflush(stdout);
        char buffer[256];
        while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
        }
    }
    const QDeadlineTimer settling(quitSettleMs);
    // A live session still draining, or a recording still being written,
    // is given a moment to land on disk before everything goes (its last
    // finals a short one: without them, the next launch transcribes what
    // its journal lacks); then the records still queued for the writer
    // (file jobs, dictations, the session's own). One bound for both: a
    // disk that takes longer holds the quit up no further.
    store.live()->settleBeforeQuit(liveSettleMs);
    store.records()->settleBeforeQuit(static_cast<int>(std::max<qint64>(settling.remainingTime(), recordsSettleLeastMs)));
    // A transcript still not on disk (the disk or its folder refused it)
    // is told in a notification: the window went as the quit began.
    store.unsavedAtQuit()->tellAsTheProgramEnds();
    // A settings change still waiting for another Lodra's lock (or for the
    // disk) gets a short while; past it the user is told.
    store.settleSettingsBeforeQuit(std::chrono::milliseconds(3000));
    return status;
}

// Replaces this process with `program` and the same arguments; returns only
// when that failed.
void startAgain(const std::filesystem::path& program, const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const std::string& arg : arguments)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
}

} // namespace

int runApplication(int argc, char* argv[])
{
    QElapsedTimer sinceMain;
    sinceMain.start();
    // As given, before Qt takes its own options out (to start again with).
    const std::vector<std::string> launchArguments(argv, argv + argc);
    qInstallMessageHandler(forwardToLog);
    leaveOutWebFonts();
    // The desktop's own file dialogs, through its portal, where one runs.
    std::vector<char*> args = withDesktopPortalTheme(argc, argv, [] { return fileChooserPortalRuns(); });
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    // Widgets for the tray icon's menu and the file dialogs.
    QApplication app(count, args.data());
    QApplication::setApplicationName(QString::fromLatin1(productName));
    QApplication::setApplicationVersion(appVersion());
    QApplication::setDesktopFileName(QStringLiteral("lodra"));
    // Closing the window keeps the process (and hotkey dictation) running.
    QApplication::setQuitOnLastWindowClosed(false);

    const QStringList arguments = QCoreApplication::arguments();
    const QUrl openedUrl = urlArgument(arguments);

    // "-lodraQuit": ends the running instance (the window's close button
    // only hides it), then this launch ends too.
    const bool quitRequest = arguments.contains(QStringLiteral("-lodraQuit"));

    SingleInstance instance;
    // Saying that Lodra is opening, once the Lodra it waited for has ended.
    std::shared_ptr<void> launchNotice;
    if (!instance.becomePrimary()) {
        // A launch that would measure itself paints no window of its own
        // while another Lodra runs or closes, nor when it cannot run: it
        // says so where the figure would have gone, and leaves the running
        // one alone.
        if (arguments.contains(QStringLiteral("-lodraReportFirstFrame"))) {
            const QString why = !instance.error().isEmpty() ? instance.error()
                : instance.holderClosing()
                ? QStringLiteral("Lodra is closing (launch again once it has ended)")
                : QStringLiteral("Lodra is already running (end it with -lodraQuit, then launch again)");
            qCCritical(lcApp).noquote() << "[app] first frame not measured:" << why;
            std::printf("first frame: not measured: %s\n", why.toUtf8().constData());
            std::fflush(stdout);
            return 1;
        }
        // The request goes to the running Lodra; one that is closing is
        // waited for, and then this launch runs; what stops it is told.
        MeetingEnd met = meetRunningInstance(instance, openedUrl, quitRequest);
        // What stopped it goes to standard error as well: for a request to
        // quit, the only place it is said (a notice window said it to a
        // launch that wanted the window).
        if (!met.words.isEmpty())
            std::fprintf(stderr, "lodra: %s\n", qUtf8Printable(met.words));
        switch (met.state) {
        case LaunchMeeting::State::primary: // the other one ended: this launch runs
            launchNotice = std::move(met.openingNotice);
            break;
        case LaunchMeeting::State::handedOver:
        case LaunchMeeting::State::alreadyClosing:
        case LaunchMeeting::State::stopped: return 0;
        default: return 1;
        }
    }

    // Started from the copy an interrupted update left beside the missing
    // install: that copy goes back in place, and the program starts again
    // from there (its files are now found under the install's name).
    std::error_code exeError;
    if (const auto program = restoreInterruptedInstall(std::filesystem::read_symlink("/proc/self/exe", exeError))) {
        instance.release();
        startAgain(*program, launchArguments);
        qCCritical(lcApp) << "[app] could not start again from" << QString::fromStdString(program->string());
        return 1;
    }

    if (quitRequest)
        return 0; // nothing was running

    const int status = runPrimary(instance, arguments, openedUrl, sinceMain, std::move(launchNotice));
    relaunchIfRequested(instance);
    return endProgram(status);
}

bool relaunchIfRequested(SingleInstance& instance)
{
    const auto program = takeRelaunchRequest();
    if (!program)
        return false;
    instance.release();
    if (!startDetachedProgram(*program)) {
        qCCritical(lcApp) << "[app] could not relaunch" << QString::fromStdString(program->string());
        return false;
    }
    qCInfo(lcApp) << "[app] relaunched" << QString::fromStdString(program->string());
    return true;
}


} // namespace lodra
