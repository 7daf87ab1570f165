#include "Lodra/app/launch_meeting.h"

#include "Lodra/core/l10n.h"
#include "Lodra/core/own_json_file.h"
#include "Lodra/core/setting_keys.h"
#include "Lodra/core/settings.h"
#include "Nerova/core/json_parse.h"
#include "Nerova/core/private_folder.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcMeeting, "lodra.instance")

namespace lodra {

LaunchMeeting::LaunchMeeting(SingleInstance& instance, QUrl url, bool quit, UILanguage language, Options options,
                             QObject* parent)
    : QObject(parent)
    , instance_(instance)
    , url_(std::move(url))
    , quit_(quit)
    , language_(language)
    , options_(options)
{
    retryTimer_.setSingleShot(true);
    retryTimer_.setInterval(options_.retry);
    connect(&retryTimer_, &QTimer::timeout, this, &LaunchMeeting::attempt);
    patienceTimer_.setSingleShot(true);
    patienceTimer_.setInterval(options_.patience);
    connect(&patienceTimer_, &QTimer::timeout, this, [this] {
        gaveUpWhile_ = state_;
        finish(State::gaveUp);
    });
    busyTimer_.setSingleShot(true);
    busyTimer_.setInterval(options_.busyAfter);
    connect(&busyTimer_, &QTimer::timeout, this, [this] {
        if (!ended())
            setState(State::busy);
    });
}

LaunchMeeting::~LaunchMeeting()
{
    if (socket_)
        socket_->abort();
}

void LaunchMeeting::start()
{
    if (started_)
        return;
    started_ = true;
    holderPid_ = instance_.holderPid();
    heldLock_ = instance_.heldLock();
    patienceTimer_.start();
    attempt();
}

void LaunchMeeting::attempt()
{
    if (ended() || socket_)
        return;
    // The other Lodra may have ended: then this launch is the running one.
    if (instance_.becomePrimary()) {
        finish(State::primary);
        return;
    }
    holderPid_ = instance_.holderPid();
    heldLock_ = instance_.heldLock();
    if (instance_.refusal() != SingleInstance::Refusal::none) {
        error_ = instance_.error();
        refusal_ = instance_.refusal();
        refusedFolder_ = instance_.refusedFolder();
        runtimeTrouble_ = instance_.runtimeTrouble();
        finish(State::refused);
        return;
    }
    if (instance_.holderClosing()) {
        // Quitting: a request to quit has nothing left to ask, any other
        // waits for the lock (no socket answers any more).
        if (quit_) {
            finish(State::alreadyClosing);
            return;
        }
        setState(State::closing);
        retryTimer_.start();
        return;
    }
    sendRequest();
}

void LaunchMeeting::sendRequest()
{
    answered_ = false;
    auto* socket = new QLocalSocket(this);
    socket_ = socket;
    connect(socket, &QLocalSocket::connected, this, [this, socket] {
        socket->write((quit_ ? SingleInstance::quitLine() : SingleInstance::requestLine(url_)) + '\n');
        busyTimer_.start();
    });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        if (!socket->canReadLine())
            return;
        if (socket->readLine().trimmed() == "ok") {
            answered_ = true;
            finish(State::handedOver);
        }
    });
    // No socket, a connection refused, or one that ended unanswered: the
    // lock is tried again, and the socket after it.
    connect(socket, &QLocalSocket::errorOccurred, this, [this] { connectionEnded(); });
    connect(socket, &QLocalSocket::disconnected, this, [this] { connectionEnded(); });
    socket->connectToServer(instance_.primarySocketPath());
}

void LaunchMeeting::connectionEnded()
{
    busyTimer_.stop();
    if (QLocalSocket* socket = socket_) {
        // The answer may have come with the end of the connection.
        if (socket->canReadLine() && socket->readLine().trimmed() == "ok") {
            answered_ = true;
            finish(State::handedOver);
            return;
        }
        socket_ = nullptr;
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    if (ended() || answered_)
        return;
    // Nothing took the request: a Lodra that has just stopped answering (it
    // is quitting), or one not listening (yet).
    if (state_ == State::reaching || state_ == State::busy)
        setState(State::unheard);
    retryTimer_.start();
}

void LaunchMeeting::setState(State state)
{
    if (state_ == state)
        return;
    state_ = state;
    emit changed();
}

void LaunchMeeting::finish(State state)
{
    if (ended())
        return;
    retryTimer_.stop();
    patienceTimer_.stop();
    busyTimer_.stop();
    if (QLocalSocket* socket = socket_) {
        socket_ = nullptr;
        socket->disconnect(this);
        // A request taken stays taken: the connection ends in order.
        if (state == State::handedOver)
            socket->disconnectFromServer();
        else
            socket->abort();
        socket->deleteLater();
    }
    setState(state);
    switch (state) {
    case State::handedOver: qCInfo(lcMeeting) << "[app] handed over to the running instance"; break;
    case State::primary: qCInfo(lcMeeting) << "[app] the running instance ended: this launch runs"; break;
    case State::alreadyClosing: qCInfo(lcMeeting).noquote() << "[app]" << logLine(); break;
    case State::gaveUp:
    case State::refused: qCCritical(lcMeeting).noquote() << "[app]" << logLine(); break;
    case State::stopped: qCInfo(lcMeeting) << "[app] the user stopped waiting for the running instance"; break;
    default: break;
    }
    emit finished();
}

void LaunchMeeting::dismiss()
{
    if (!ended())
        finish(State::stopped);
    emit dismissed();
}

const L10n& LaunchMeeting::texts() const
{
    return L10n::of(language_);
}

QString LaunchMeeting::processName(const L10n& texts, qint64 pid)
{
    return texts.launchProcess(pid);
}

QString LaunchMeeting::words(const L10n& t, bool withDetail) const
{
    const QString process = processName(t, holderPid_);
    const auto seconds = static_cast<qint64>((options_.patience.count() + 999) / 1000);
    switch (state_) {
    case State::reaching:
    case State::closing: return t.launchClosingBody;
    case State::busy:
    case State::unheard: return t.launchBusyBody;
    case State::gaveUp:
        switch (gaveUpWhile_) {
        case State::closing: return t.launchStillClosing(process, seconds);
        case State::busy: return t.launchNoAnswer(process, seconds);
        default: return t.launchUnheard(process);
        }
    case State::refused:
        if (refusal_ == SingleInstance::Refusal::anotherUser)
            return t.launchAnotherUser(refusedFolder_, process) + (withDetail ? QStringLiteral(" (") + error_ + ')' : QString());
        return t.launchRuntimeFolder(refusedFolder_, runtimeTrouble_)
            + (withDetail ? QStringLiteral(" (") + error_ + u')' : QString());
    case State::alreadyClosing: return QStringLiteral("Lodra is already closing (") + process + ')';
    case State::primary: return t.launchOpeningBody;
    case State::handedOver:
    case State::stopped: return {};
    }
    return {};
}

QString LaunchMeeting::title() const
{
    const L10n& t = texts();
    // Each state its own: a title that says the launch failed only when it did.
    switch (state_) {
    case State::reaching:
    case State::closing: return t.launchClosingTitle;
    case State::busy:
    case State::unheard: return t.launchBusyTitle;
    case State::primary: return t.launchOpeningTitle;
    case State::handedOver: return t.launchHandedOverTitle;
    case State::alreadyClosing: return t.launchAlreadyClosingTitle;
    case State::stopped: return t.launchStoppedTitle;
    case State::gaveUp: return t.launchNotOpenedTitle;
    case State::refused: return t.launchCannotStartTitle;
    }
    return t.launchNotOpenedTitle;
}

QString LaunchMeeting::message() const
{
    return words(texts(), false);
}

QString LaunchMeeting::buttonText() const
{
    if (state_ == State::primary)
        return {};
    return waiting() ? texts().launchStopWaiting : texts().launchClose;
}

QString LaunchMeeting::logLine() const
{
    QString line = words(L10n::en(), true);
    // Which lock it found held, and by whom.
    if ((state_ == State::gaveUp || state_ == State::alreadyClosing) && !heldLock_.isEmpty())
        line += QLatin1Char(' ') + heldLock_;
    return line;
}

QString LaunchMeeting::commandLineWords() const
{
    switch (state_) {
    case State::alreadyClosing:
    case State::gaveUp:
    case State::refused: return logLine();
    default: return {};
    }
}

UILanguage storedLanguage(const QString& settingsFile)
{
    const QByteArray path = QFile::encodeName(settingsFile);
    // A folder another user could have planted the file in says nothing of
    // the user's language: the running Lodra speaks the system's.
    if (nerova::refusedFolder(QFile::encodeName(QFileInfo(settingsFile).absolutePath()).toStdString()))
        return systemUiLanguage();
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return UILanguage::en;
    struct stat st{};
    std::string text;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) <= maxOwnJsonFileBytes) {
        text.resize(static_cast<size_t>(st.st_size));
        size_t got = 0;
        while (got < text.size()) {
            const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        text.resize(got);
    }
    ::close(fd);
    const nlohmann::json document = nerova::parseJson(text);
    if (document.is_discarded() || !document.is_object())
        return UILanguage::en;
    const auto language = document.find(settingKeys::language.name);
    return language != document.end() && language->is_string() && language->get<std::string>() == "zh" ? UILanguage::zh
                                                                                                       : UILanguage::en;
}

MeetingEnd meetRunningInstance(SingleInstance& instance, const QUrl& url, bool quit, std::chrono::milliseconds noticeAfter,
                               LaunchMeeting::Options options)
{
    // The meeting and its notice window: a launch that runs once the other
    // Lodra has ended keeps the window, saying that Lodra is opening, until
    // its own is there. The window goes before the meeting it reads.
    struct Notice {
        std::unique_ptr<LaunchMeeting> meeting;
        std::unique_ptr<QQmlApplicationEngine> window;
    };
    auto held = std::make_shared<Notice>();
    held->meeting = std::make_unique<LaunchMeeting>(instance, url, quit,
                                                    storedLanguage(JsonFileSettings::defaultFilePath()), options);
    LaunchMeeting& meeting = *held->meeting;
    QEventLoop loop;
    // A request to quit says what became of it on standard error; a request
    // for the window says it in a notice window, which comes up once the
    // launch has waited a moment, or ends in words.
    bool noticeOpen = false;
    const auto showNotice = [&] {
        if (quit || held->window)
            return;
        auto& notice = held->window;
        notice = std::make_unique<QQmlApplicationEngine>();
        notice->addImportPath(QStringLiteral("qrc:/"));
        notice->setInitialProperties({{QStringLiteral("meeting"), QVariant::fromValue(&meeting)}});
        notice->load(QUrl(QStringLiteral("qrc:/Lodra/app/LaunchNotice.qml")));
        noticeOpen = !notice->rootObjects().isEmpty();
        if (!noticeOpen)
            qCWarning(lcMeeting) << "[app] the launch notice could not be shown";
    };
    QTimer noticeTimer;
    noticeTimer.setSingleShot(true);
    QObject::connect(&noticeTimer, &QTimer::timeout, &meeting, showNotice);
    const auto endsInWords = [&meeting] {
        const LaunchMeeting::State state = meeting.state();
        return state == LaunchMeeting::State::gaveUp || state == LaunchMeeting::State::refused
            || state == LaunchMeeting::State::alreadyClosing;
    };
    QObject::connect(&meeting, &LaunchMeeting::finished, &loop, [&] {
        noticeTimer.stop();
        if (endsInWords() && !quit) {
            showNotice();
            if (noticeOpen)
                return; // until the user closes it
        }
        loop.quit();
    });
    QObject::connect(&meeting, &LaunchMeeting::dismissed, &loop, [&] {
        if (meeting.ended())
            loop.quit();
    });
    noticeTimer.start(noticeAfter);
    meeting.start();
    // Ended at once (handed over, or refused) unless a notice now waits for
    // the user.
    if (!meeting.ended() || (noticeOpen && endsInWords()))
        loop.exec();
    QObject::disconnect(&meeting, nullptr, &loop, nullptr);
    MeetingEnd end{meeting.state(), meeting.commandLineWords(), {}};
    if (noticeOpen && meeting.state() == LaunchMeeting::State::primary) {
        // The notice shows that Lodra is opening before the window is made:
        // that keeps this thread busy, and nothing would draw it meanwhile.
        if (auto* window = qobject_cast<QQuickWindow*>(held->window->rootObjects().value(0))) {
            QEventLoop drawn;
            QObject::connect(window, &QQuickWindow::frameSwapped, &drawn, &QEventLoop::quit, Qt::QueuedConnection);
            QTimer::singleShot(500, &drawn, &QEventLoop::quit);
            window->requestUpdate();
            drawn.exec();
        }
        end.openingNotice = std::move(held);
    }
    return end;
}

} // namespace lodra
