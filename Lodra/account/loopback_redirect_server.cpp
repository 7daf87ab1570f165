#include "Lodra/account/loopback_redirect_server.h"

#include "Lodra/account/oauth.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

Q_LOGGING_CATEGORY(lcLoopback, "lodra.account.loopback")

namespace lodra {
namespace {

// A browser's request line and headers fit easily; more is not a browser.
constexpr qsizetype maxRequestBytes = 16 * 1024;
constexpr int requestTimeoutMs = 10'000;

} // namespace

LoopbackRedirectServer::LoopbackRedirectServer(QString path, QString expectedState, QString donePageText,
                                               std::function<void(const QUrl&)> onRedirect, QObject* parent)
    : QObject(parent)
    , path_(std::move(path))
    , state_(std::move(expectedState))
    , doneText_(std::move(donePageText))
    , onRedirect_(std::move(onRedirect))
    , server_(new QTcpServer(this))
{
    server_->setMaxPendingConnections(4);
    connect(server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server_->nextPendingConnection())
            serve(socket);
    });
}

LoopbackRedirectServer::~LoopbackRedirectServer() = default;

bool LoopbackRedirectServer::listen()
{
    if (!server_->listen(QHostAddress::LocalHost, 0)) {
        qCWarning(lcLoopback) << "[auth] google: cannot listen on the loopback address:" << server_->errorString();
        return false;
    }
    port_ = server_->serverPort();
    return true;
}

bool LoopbackRedirectServer::isListening() const
{
    return server_->isListening();
}

QString LoopbackRedirectServer::redirectUri() const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path_);
}

void LoopbackRedirectServer::close()
{
    server_->close();
}

void LoopbackRedirectServer::serve(QTcpSocket* socket)
{
    // Not a child of the server: the last page must still reach the browser
    // when the server is gone.
    socket->setParent(nullptr);
    auto* timer = new QTimer(socket);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, socket, [socket] { socket->abort(); });
    timer->start(requestTimeoutMs);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
        // Only the head matters: wait for its end.
        const QByteArray seen = socket->peek(maxRequestBytes + 1);
        const qsizetype headEnd = seen.indexOf("\r\n\r\n");
        if (headEnd < 0) {
            if (seen.size() > maxRequestBytes)
                answer(socket, 431, "Request Header Fields Too Large", QString());
            return;
        }
        const QByteArray requestLine = seen.left(seen.indexOf("\r\n"));
        socket->read(headEnd + 4);
        const QList<QByteArray> parts = requestLine.split(' ');
        if (parts.size() != 3 || parts.at(0) != "GET" || !parts.at(2).startsWith("HTTP/1.")) {
            answer(socket, 400, "Bad Request", QString());
            return;
        }
        const QUrl target(QString::fromLatin1(parts.at(1)), QUrl::StrictMode);
        if (delivered_ || !target.isValid() || target.path(QUrl::FullyEncoded) != path_ || target.hasFragment()) {
            answer(socket, 404, "Not Found", QString());
            return;
        }
        const auto state = oauth::queryValue(QStringLiteral("state"), oauth::queryItems(target));
        if (!state || *state != state_) {
            qCInfo(lcLoopback) << "[auth] google: a redirect without this sign-in's state was refused";
            answer(socket, 400, "Bad Request", QString());
            return;
        }
        delivered_ = true;
        answer(socket, 200, "OK", doneText_);
        server_->close();
        QUrl redirect(redirectUri());
        redirect.setQuery(target.query(QUrl::FullyEncoded), QUrl::StrictMode);
        // After this handler: the receiver may destroy the server.
        QMetaObject::invokeMethod(this, [this, redirect] {
            const auto deliver = onRedirect_; // the call may destroy this server
            if (deliver)
                deliver(redirect);
        }, Qt::QueuedConnection);
    });
}

void LoopbackRedirectServer::answer(QTcpSocket* socket, int status, const QByteArray& reason, const QString& text)
{
    QByteArray body = "<!doctype html><html><head><meta charset=\"utf-8\"><title>Lodra</title></head>"
                      "<body style=\"font-family:sans-serif;text-align:center;margin-top:20vh\"><p>";
    body += text.toHtmlEscaped().toUtf8();
    body += "</p></body></html>";
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    head += "Content-Type: text/html; charset=utf-8\r\n";
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    head += "Cache-Control: no-store\r\nReferrer-Policy: no-referrer\r\nConnection: close\r\n\r\n";
    socket->write(head + body);
    socket->disconnectFromHost();
}

} // namespace lodra
