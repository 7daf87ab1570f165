#pragma once
// The one-shot receiver of Google's redirect: listens on 127.0.0.1 at a
// port the system picks, answers requests for anything but the exact path,
// or without the expected state, with an error page, and on the first request
// that has both answers with a closing page, stops listening and hands the
// URL on. Nothing it logs carries the request's query. Main thread.
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QTcpServer;
class QTcpSocket;

namespace lodra {

class LoopbackRedirectServer final : public QObject {
    Q_OBJECT

public:
    // `onRedirect` gets the full redirect URL once.
    LoopbackRedirectServer(QString path, QString expectedState, QString donePageText,
                           std::function<void(const QUrl&)> onRedirect, QObject* parent = nullptr);
    ~LoopbackRedirectServer() override;

    // False when no port could be opened.
    bool listen();
    [[nodiscard]] bool isListening() const;
    [[nodiscard]] quint16 port() const { return port_; }
    // "http://127.0.0.1:<port><path>".
    [[nodiscard]] QString redirectUri() const;
    void close();

private:
    void serve(QTcpSocket* socket);
    void answer(QTcpSocket* socket, int status, const QByteArray& reason, const QString& text);

    QString path_;
    QString state_;
    QString doneText_;
    std::function<void(const QUrl&)> onRedirect_;
    QTcpServer* server_;
    quint16 port_ = 0;
    bool delivered_ = false;
};

} // namespace lodra
