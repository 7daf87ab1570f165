#include "Lodra/app/single_instance.h"

#include "Lodra/core/atomic_file.h"
#include "Lodra/core/l10n.h"
#include "Nerova/core/private_folder.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

Q_LOGGING_CATEGORY(lcInstance, "lodra.instance")

namespace lodra {
namespace {

constexpr QByteArrayView showCommand = "show";
constexpr QByteArrayView openPrefix = "open ";
constexpr QByteArrayView quitCommand = "quit";
// A request is one short line; anything longer is not ours.
constexpr qint64 maxRequestBytes = 64 * 1024;

} // namespace

SingleInstance::SingleInstance(QString folder, QString dataFolder, QObject* parent)
    : QObject(parent)
    , folder_(std::move(folder))
    , dataFolder_(std::move(dataFolder))
{
}

SingleInstance::~SingleInstance()
{
    release();
}

QString SingleInstance::defaultFolder()
{
    // Qt gives $XDG_RUNTIME_DIR, or a folder of its own in /tmp that it has
    // checked belongs to this user; empty when neither is safe. No shared
    // folder of our own making stands in: another user could create it first
    // and take the sign-in callbacks sent to the socket.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? QString() : runtime + QStringLiteral("/Lodra");
}

QString SingleInstance::defaultDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Lodra");
}

QString SingleInstance::socketPath() const
{
    return folder_ + QStringLiteral("/instance.sock");
}

QString SingleInstance::addressPath() const
{
    return dataFolder_ + QStringLiteral("/instance.address");
}

namespace {

QString systemError(const QString& what, const QString& path, int error)
{
    return what + QLatin1Char(' ') + path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
}

// Empty when `folder` is a real folder (not a link) of this user that no one
// else may enter; otherwise why not, for the log, and its kind in `kind`.
QString unsafeFolderReason(const QByteArray& folder, RuntimeFolderTrouble* trouble)
{
    using Kind = RuntimeFolderTrouble::Kind;
    struct stat st{};
    if (::lstat(folder.constData(), &st) != 0) {
        const int error = errno;
        *trouble = {Kind::cannotCreate, nerova::diskCauseOfErrno(error).value_or(nerova::DiskCause::other)};
        return systemError(QStringLiteral("cannot inspect"), QString::fromLocal8Bit(folder), error);
    }
    const QString name = QString::fromLocal8Bit(folder);
    if (!S_ISDIR(st.st_mode)) {
        *trouble = {Kind::notFolder};
        return name + QStringLiteral(" is not a folder");
    }
    if (st.st_uid != ::geteuid()) {
        *trouble = {Kind::otherOwner};
        return name + QStringLiteral(" belongs to another user (uid %1)").arg(st.st_uid);
    }
    if ((st.st_mode & 07777) != 0700) {
        *trouble = {Kind::openToOthers};
        return name + QStringLiteral(" has mode %1, not 0700").arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
    }
    return {};
}

nerova::DiskCause causeOfErrno(int error)
{
    return nerova::diskCauseOfErrno(error).value_or(nerova::DiskCause::other);
}

// For the error of a launch that finds the holder not answering.
QString heldBy(const InstanceLock& lock)
{
    return QStringLiteral("(the lock %1 is held by %2)")
        .arg(lock.path(), lock.holder().isEmpty() ? QStringLiteral("a running process") : lock.holder());
}

// The error of a launch that finds `folder` in use by another user's Lodra:
// it cannot hand its request over (that one's socket is theirs alone), and
// two users' instances must not share one folder.
QString usedByAnotherUser(const QString& folder, const InstanceLock& lock)
{
    return QStringLiteral("refusing %1: another user's Lodra is using it (the lock %2 is held by %3)")
        .arg(folder, lock.path(), lock.holder());
}

} // namespace

bool SingleInstance::becomePrimary()
{
    if (lock_)
        return true;
    error_.clear();
    holder_.clear();
    refusal_ = Refusal::none;
    refusedFolder_.clear();
    holderPid_ = 0;
    holderClosing_ = false;
    runtimeTrouble_ = {};
    // `why` for the log; `trouble` for the user's words.
    const auto refuseRuntimeFolder = [this](QString why, RuntimeFolderTrouble trouble) {
        error_ = std::move(why);
        refusal_ = Refusal::runtimeFolder;
        refusedFolder_ = folder_;
        runtimeTrouble_ = trouble;
        return false;
    };
    using Kind = RuntimeFolderTrouble::Kind;
    // The socket accepts requests that open URLs (sign-in callbacks among
    // them): only this user may reach it, so a folder that is not this
    // user's alone is refused, never repaired or replaced.
    if (folder_.isEmpty())
        return refuseRuntimeFolder(QStringLiteral("no private runtime folder (is XDG_RUNTIME_DIR set?)"), {Kind::missing});
    const QByteArray folder = QFile::encodeName(folder_);
    const QFileInfo info(folder_);
    if (const std::error_code error = createPrivateFolders(QFile::encodeName(info.absolutePath()).toStdString()))
        return refuseRuntimeFolder(QStringLiteral("cannot create ") + info.absolutePath() + QStringLiteral(": ")
                                       + QString::fromStdString(error.message()),
                                   {Kind::cannotCreate, nerova::diskCauseOf(error).value_or(nerova::DiskCause::other)});
    if (::mkdir(folder.constData(), 0700) == 0) {
        // The umask may have taken bits the owner needs.
        if (::chmod(folder.constData(), 0700) != 0) {
            const int error = errno;
            return refuseRuntimeFolder(systemError(QStringLiteral("cannot set the mode of"), folder_, error),
                                       {Kind::cannotCreate, causeOfErrno(error)});
        }
    } else if (errno != EEXIST) {
        const int error = errno;
        return refuseRuntimeFolder(systemError(QStringLiteral("cannot create"), folder_, error),
                                   {Kind::cannotCreate, causeOfErrno(error)});
    }
    RuntimeFolderTrouble unsafe;
    if (QString reason = unsafeFolderReason(folder, &unsafe); !reason.isEmpty())
        return refuseRuntimeFolder(QStringLiteral("refusing an unsafe runtime folder: ") + reason, unsafe);

    if (!lockDataFolder())
        return false;
    lock_ = std::make_unique<InstanceLock>(folder_ + QStringLiteral("/instance.lock"));
    switch (lock_->take()) {
    case InstanceLock::Outcome::taken: break;
    case InstanceLock::Outcome::heldByAnother:
        noteHolder(*lock_);
        lock_.reset();
        dataLock_.reset();
        return false;
    case InstanceLock::Outcome::heldByAnotherUser:
        error_ = usedByAnotherUser(folder_, *lock_);
        refusal_ = Refusal::anotherUser;
        refusedFolder_ = folder_;
        holderPid_ = lock_->holderPid();
        lock_.reset();
        dataLock_.reset();
        return false;
    case InstanceLock::Outcome::failed: {
        QString why = lock_->error();
        const nerova::DiskCause cause = lock_->failureCause();
        lock_.reset();
        dataLock_.reset();
        return refuseRuntimeFolder(std::move(why), {Kind::noLock, cause});
    }
    }

    // The socket a crashed instance left behind is removed; anything else at
    // that path is left alone (QLocalServer would rename its socket over
    // it), and this instance runs without a socket.
    const QByteArray socket = QFile::encodeName(socketPath());
    struct stat st{};
    if (::lstat(socket.constData(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) {
            error_ = socketPath() + QStringLiteral(" is not a socket of ours");
            qCWarning(lcInstance) << "[app] not listening:" << error_;
            return true;
        }
        if (::unlink(socket.constData()) != 0)
            qCWarning(lcInstance) << "[app] cannot remove the old socket" << socketPath() << std::strerror(errno);
    }

    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath())) {
        error_ = server_->errorString();
        qCWarning(lcInstance) << "[app] cannot listen on" << socketPath() << error_;
        // Still the only instance: run without the socket.
        return true;
    }
    // Where a launch from another session finds this one.
    if (dataLock_) {
        const QByteArray address = QFile::encodeName(socketPath()) + '\n';
        if (auto error = writeFileAtomically(QFile::encodeName(addressPath()).toStdString(),
                                             std::string_view(address.constData(), static_cast<size_t>(address.size()))))
            qCWarning(lcInstance) << "[app] cannot write" << addressPath() << QString::fromStdString(error.message());
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(socket); });
            // A peer that never finishes its line is not kept waiting forever.
            QTimer::singleShot(5000, socket, [socket] { socket->abort(); });
            if (socket->bytesAvailable() > 0)
                readRequest(socket);
        }
    });
    return true;
}

bool SingleInstance::lockDataFolder()
{
    if (dataFolder_.isEmpty())
        return true;
    // A data folder another user could have planted files in holds no lock
    // and no address of ours, and none is read from it.
    if (const auto refused = nerova::refusedFolder(QFile::encodeName(dataFolder_).toStdString())) {
        // Still, another user's Lodra at work there is not to be joined:
        // asked without touching the folder.
        InstanceLock theirs(dataFolder_ + QStringLiteral("/instance.lock"));
        if (theirs.heldByAnotherUser()) {
            error_ = usedByAnotherUser(dataFolder_, theirs);
            refusal_ = Refusal::anotherUser;
            refusedFolder_ = dataFolder_;
            holderPid_ = theirs.holderPid();
            return false;
        }
        qCWarning(lcInstance).noquote() << "[app] refusing an unsafe data folder:"
                                        << L10n::en().folderRefused(QFile::decodeName(refused->path.c_str()), refused->why);
        dataFolder_.clear();
        return true;
    }
    if (auto error = createPrivateFolders(QFile::encodeName(dataFolder_).toStdString())) {
        qCWarning(lcInstance) << "[app] no lock in the data folder:" << dataFolder_
                              << QString::fromStdString(error.message());
        return true;
    }
    auto lock = std::make_unique<InstanceLock>(dataFolder_ + QStringLiteral("/instance.lock"));
    switch (lock->take()) {
    case InstanceLock::Outcome::taken:
        dataLock_ = std::move(lock);
        return true;
    case InstanceLock::Outcome::failed:
        qCWarning(lcInstance).noquote() << "[app] no lock in the data folder:" << lock->error();
        return true;
    case InstanceLock::Outcome::heldByAnother:
        noteHolder(*lock);
        return false;
    case InstanceLock::Outcome::heldByAnotherUser:
        error_ = usedByAnotherUser(dataFolder_, *lock);
        refusal_ = Refusal::anotherUser;
        refusedFolder_ = dataFolder_;
        holderPid_ = lock->holderPid();
        return false;
    }
    return false;
}

void SingleInstance::noteHolder(const InstanceLock& lock)
{
    holder_ = heldBy(lock);
    holderPid_ = lock.holderPid();
    holderClosing_ = lock.holderClosing();
}

QString SingleInstance::primarySocketPath() const
{
    // The address the primary left, when it names a socket of this user's
    // (the folder is the user's own; the check keeps a stray file from
    // sending requests anywhere else).
    QFile file(addressPath());
    if (!dataFolder_.isEmpty() && file.open(QIODevice::ReadOnly)) {
        const QByteArray path = file.read(4096).trimmed();
        struct stat st{};
        if (!path.isEmpty() && ::lstat(path.constData(), &st) == 0 && S_ISSOCK(st.st_mode)
            && st.st_uid == ::geteuid())
            return QFile::decodeName(path);
    }
    return socketPath();
}

void SingleInstance::stopAnswering()
{
    // The locks say so first: a launch that finds no socket reads them.
    if (dataLock_)
        dataLock_->markClosing();
    if (lock_)
        lock_->markClosing();
    if (!server_)
        return;
    if (dataLock_ && server_->isListening()) {
        QFile address(addressPath());
        if (address.open(QIODevice::ReadOnly) && address.read(4096).trimmed() == QFile::encodeName(socketPath())) {
            address.close();
            address.remove();
        }
    }
    // Closing removes the socket file. The connections it accepted and has
    // not answered end too, so their launches wait for this process instead
    // (the objects stay until release(): this may run while one of them
    // delivers its request).
    if (server_->isListening()) {
        server_->close();
        for (QLocalSocket* socket : server_->findChildren<QLocalSocket*>())
            socket->abort();
        qCInfo(lcInstance) << "[app] no longer answering other launches: quitting";
    }
}

void SingleInstance::release()
{
    if (dataLock_ && server_) {
        QFile address(addressPath());
        if (address.open(QIODevice::ReadOnly) && address.read(4096).trimmed() == QFile::encodeName(socketPath())) {
            address.close();
            address.remove();
        }
    }
    if (server_) {
        server_->close(); // removes the socket file
        delete server_;
        server_ = nullptr;
    }
    lock_.reset(); // removes the lock file and unlocks
    dataLock_.reset();
}

void SingleInstance::readRequest(QLocalSocket* socket)
{
    if (socket->bytesAvailable() > maxRequestBytes) {
        socket->abort();
        return;
    }
    if (!socket->canReadLine())
        return;
    // One request a connection.
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    const QByteArray line = socket->readLine().trimmed();
    const auto answer = [socket] {
        if (socket->state() != QLocalSocket::ConnectedState)
            return;
        socket->write("ok\n");
        socket->flush();
        socket->disconnectFromServer();
    };
    if (line == quitCommand) {
        // Quitting is what was asked: answered at once.
        answer();
        emit quitRequested();
        return;
    }
    if (line == showCommand) {
        emit showRequested();
    } else if (line.startsWith(openPrefix.toByteArray())) {
        const QUrl url = QUrl::fromEncoded(line.mid(openPrefix.size()), QUrl::StrictMode);
        emit showRequested();
        if (url.isValid())
            emit urlReceived(url);
    }
    // Answered from the next turn of the event loop: when the application
    // began to quit meanwhile, that turn never comes, the connection ends
    // unanswered (stopAnswering), and the launch waits for this process to
    // end and then runs itself; the request is not lost in the quit.
    QMetaObject::invokeMethod(socket, answer, Qt::QueuedConnection);
}

QByteArray SingleInstance::requestLine(const QUrl& url)
{
    return url.isEmpty() ? showCommand.toByteArray() : openPrefix.toByteArray() + url.toEncoded();
}

QByteArray SingleInstance::quitLine()
{
    return quitCommand.toByteArray();
}

bool SingleInstance::sendToPrimary(const QUrl& url, int timeoutMs)
{
    return send(requestLine(url), timeoutMs);
}

bool SingleInstance::sendQuitToPrimary(int timeoutMs)
{
    return send(quitLine(), timeoutMs);
}

bool SingleInstance::send(const QByteArray& line, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // The primary may still be starting: its lock is taken before it listens.
    while (true) {
        QLocalSocket socket;
        socket.connectToServer(primarySocketPath()); // read again each time: the primary may just be starting
        if (socket.waitForConnected(500)) {
            const QByteArray request = line + '\n';
            socket.write(request);
            if (!socket.waitForBytesWritten(timeoutMs))
                return false;
            // Wait for the acknowledgement so the request is not lost when we exit.
            const int left = std::max(100, timeoutMs - static_cast<int>(timer.elapsed()));
            while (!socket.canReadLine() && socket.waitForReadyRead(left)) {
            }
            return socket.canReadLine() && socket.readLine().trimmed() == "ok";
        }
        if (timer.elapsed() > timeoutMs) {
            error_ = socket.errorString() + (holder_.isEmpty() ? QString() : QLatin1Char(' ') + holder_);
            return false;
        }
        QThread::msleep(50);
    }
}

} // namespace lodra
