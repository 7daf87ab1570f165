#include "Lodra/app/application.h"

#include "Lodra/core/app_info.h"
#include "Lodra/core/background.h"
#include "Lodra/app/app_store.h"
#include "Lodra/app/single_instance.h"
#include "Lodra/settings/updater.h"
#include "Nerova/core/log.h"

#include <QGuiApplication>
#include <QIcon>
#include <QSocketNotifier>
#include <QLoggingCategory>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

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

} // namespace

namespace {

// The application proper, as the primary instance; returns once the event
// loop ended and the store and the window are gone.
int runPrimary(SingleInstance& instance, const QStringList& arguments, const QUrl& openedUrl)
{
    quitOnSignals(QCoreApplication::instance());

    // Declared before the store: on the way out, after the store and the
    // window are gone, give the streams they stopped a moment to drain.
    struct DrainOnExit {
        ~DrainOnExit() { waitForBackgroundWork(3000); }
    } drainOnExit;
    AppStore store(AppStoreOptions::forApplication(arguments));
    AppStore::setQmlInstance(&store);

    QQmlApplicationEngine engine;
    // The Lodra QML module lives in the resources under /Lodra.
    engine.addImportPath(QStringLiteral("qrc:/"));
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, &engine,
                     [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/Lodra/app/Main.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;

    QObject::connect(&instance, &SingleInstance::showRequested, &store, [&engine, &store] {
        qCInfo(lcApp) << "[app] another launch asked for the window";
        bringForward(engine);
        emit store.showWindowRequested();
    });
    QObject::connect(&instance, &SingleInstance::urlReceived, &store, &AppStore::handleOpenURL);
    QObject::connect(&instance, &SingleInstance::quitRequested, &store, [] {
        qCInfo(lcApp) << "[app] another launch asked to quit";
        QCoreApplication::quit();
    });
    if (openedUrl.isValid())
        QMetaObject::invokeMethod(&store, [&store, openedUrl] { store.handleOpenURL(openedUrl); }, Qt::QueuedConnection);

    const int status = QGuiApplication::exec();
    // A live session still draining, or a recording still being written,
    // is given a moment to land on disk before everything goes.
    store.settleBeforeQuit(15000);
    return status;
}

} // namespace

int runApplication(int argc, char* argv[])
{
    qInstallMessageHandler(forwardToLog);
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QString::fromLatin1(productName));
    QGuiApplication::setApplicationVersion(appVersion());
    QGuiApplication::setDesktopFileName(QStringLiteral("lodra"));
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/lodra.svg")));
    // Closing the window keeps the process (and hotkey dictation) running.
    QGuiApplication::setQuitOnLastWindowClosed(false);

    const QStringList arguments = QCoreApplication::arguments();
    const QUrl openedUrl = urlArgument(arguments);

    // "-lodraQuit": ends the running instance (the window's close button
    // only hides it), then this launch ends too.
    const bool quitRequest = arguments.contains(QStringLiteral("-lodraQuit"));

    SingleInstance instance;
    if (!instance.becomePrimary()) {
        if (!instance.error().isEmpty()) {
            qCCritical(lcApp) << "[app]" << instance.error();
            return 1;
        }
        if (quitRequest)
            return instance.sendQuitToPrimary() ? 0 : 1;
        if (instance.sendToPrimary(openedUrl)) {
            qCInfo(lcApp) << "[app] handed over to the running instance";
            return 0;
        }
        qCCritical(lcApp) << "[app] another instance holds the lock but does not answer:" << instance.error();
        return 1;
    }

    if (quitRequest)
        return 0; // nothing was running

    const int status = runPrimary(instance, arguments, openedUrl);
    relaunchIfRequested(instance);
    return status;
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
