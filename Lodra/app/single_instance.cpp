#include "Lodra/app/single_instance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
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

SingleInstance::SingleInstance(QString folder, QObject* parent)
    : QObject(parent)
    , folder_(std::move(folder))
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultFolder()
{
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        runtime = QDir::tempPath() + QStringLiteral("/lodra-") + qEnvironmentVariable("USER", QStringLiteral("user"));
    return runtime + QStringLiteral("/Lodra");
}

QString SingleInstance::socketPath() const
{
    return folder_ + QStringLiteral("/instance.sock");
}

bool SingleInstance::becomePrimary()
{
    if (!QDir().mkpath(folder_)) {
        error_ = QStringLiteral("cannot create ") + folder_;
        return false;
    }
    // The socket accepts requests that open URLs: only this user may reach it.
    QFile::setPermissions(folder_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    lock_ = std::make_unique<QLockFile>(folder_ + QStringLiteral("/instance.lock"));
    lock_->setStaleLockTime(0); // held for the life of the process; a dead owner's lock is stale
    if (!lock_->tryLock(0)) {
        lock_.reset();
        return false;
    }

    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(socketPath()); // left behind by a crashed instance
    if (!server_->listen(socketPath())) {
        error_ = server_->errorString();
        qCWarning(lcInstance) << "[app] cannot listen on" << socketPath() << error_;
        // Still the only instance: run without the socket.
        return true;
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

void SingleInstance::readRequest(QLocalSocket* socket)
{
    if (socket->bytesAvailable() > maxRequestBytes) {
        socket->abort();
        return;
    }
    if (!socket->canReadLine())
        return;
    const QByteArray line = socket->readLine().trimmed();
    socket->write("ok\n");
    socket->flush();
    socket->disconnectFromServer();
    if (line == showCommand) {
        emit showRequested();
    } else if (line == quitCommand) {
        emit quitRequested();
    } else if (line.startsWith(openPrefix.toByteArray())) {
        const QUrl url = QUrl::fromEncoded(line.mid(openPrefix.size()), QUrl::StrictMode);
        emit showRequested();
        if (url.isValid())
            emit urlReceived(url);
    }
}

bool SingleInstance::sendToPrimary(const QUrl& url, int timeoutMs)
{
    return send(url.isEmpty() ? showCommand.toByteArray() : openPrefix.toByteArray() + url.toEncoded(), timeoutMs);
}

bool SingleInstance::sendQuitToPrimary(int timeoutMs)
{
    return send(quitCommand.toByteArray(), timeoutMs);
}

bool SingleInstance::send(const QByteArray& line, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // The primary may still be starting: its lock is taken before it listens.
    while (true) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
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
            error_ = socket.errorString();
            return false;
        }
        QThread::msleep(50);
    }
}

} // namespace lodra
