#pragma once
// Loopback HTTP for the Google sign-in tests: a token endpoint that answers
// as the test says (or never), and a one-request "browser" that calls the
// sign-in's redirect server.
#include <QByteArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <memory>
#include <optional>

namespace lodra::test {

struct HttpRequest {
    QByteArray requestLine;
    QByteArray headers;
    QByteArray body;
};

class TokenEndpoint : public QObject {
public:
    // status 0: accept the request and never answer.
    int status = 200;
    QByteArray body;
    std::vector<HttpRequest> requests;

    TokenEndpoint()
    {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                s->setParent(this);
                connect(s, &QTcpSocket::readyRead, this, [this, s] { serve(s); });
            }
        });
    }
    [[nodiscard]] QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/token").arg(server_.serverPort())); }

private:
    void serve(QTcpSocket* s)
    {
        buffer_[s] += s->readAll();
        QByteArray& data = buffer_[s];
        const qsizetype headEnd = data.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        const QByteArray head = data.left(headEnd);
        qsizetype length = 0;
        for (const QByteArray& line : head.split('\n')) {
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        }
        if (data.size() < headEnd + 4 + length)
            return;
        HttpRequest r{head.left(head.indexOf("\r\n")), head, data.mid(headEnd + 4, length)};
        requests.push_back(r);
        data.clear();
        if (status == 0)
            return;
        s->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/json\r\nContent-Length: "
                 + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        s->disconnectFromHost();
    }
    QTcpServer server_;
    std::map<QTcpSocket*, QByteArray> buffer_;
};

// One GET to a loopback URL; `status` is the answer's status code once it came
// (-1 when the connection failed).
class BrowserRequest : public QObject {
public:
    std::optional<int> status;
    QByteArray answer;

    explicit BrowserRequest(const QUrl& url)
    {
        connect(&socket_, &QTcpSocket::connected, this, [this, url] {
            socket_.write("GET " + url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        });
        connect(&socket_, &QTcpSocket::readyRead, this, [this] { answer += socket_.readAll(); });
        connect(&socket_, &QTcpSocket::disconnected, this, [this] { done(); });
        connect(&socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
            if (e == QAbstractSocket::RemoteHostClosedError)
                done();
            else if (!status)
                status = -1;
        });
        socket_.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(url.port()));
    }

private:
    void done()
    {
        answer += socket_.readAll();
        if (!status)
            status = answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : -1;
    }
    QTcpSocket socket_;
};

} // namespace lodra::test
