#pragma once
// One running application per user session. The first launch takes a lock in
// the user's runtime folder and listens on a local socket beside it (the
// folder is made readable by the user alone); a later launch finds the lock
// taken, sends its request (show the window, or open a URL such as a sign-in
// callback) to the first one and ends. Main thread.
#include <QLockFile>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

class QLocalServer;
class QLocalSocket;

namespace lodra {

class SingleInstance : public QObject {
    Q_OBJECT

public:
    // `folder`: where the lock and the socket live ($XDG_RUNTIME_DIR/Lodra by
    // default); created with mode 0700.
    explicit SingleInstance(QString folder = defaultFolder(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // "Lodra" in the user's runtime folder; empty when the session has no
    // runtime folder that is the user's alone.
    static QString defaultFolder();

    // Takes the lock and starts listening. False when another instance holds
    // it, or when the folder cannot be used: then `error()` says why. A folder
    // that is not this user's own with mode 0700 (or not a folder) is refused.
    // A socket left by a crashed instance is replaced; anything else at the
    // socket's path is left alone, and the instance runs without a socket.
    bool becomePrimary();

    // For a later launch: hands `url` (or, when empty, a request to show the
    // window) to the primary instance. Waits up to `timeoutMs`.
    bool sendToPrimary(const QUrl& url, int timeoutMs = 5000);
    // For a later launch: asks the primary instance to quit.
    bool sendQuitToPrimary(int timeoutMs = 5000);

    // Lets go of the lock and the socket (before this process starts its
    // successor, which must become the primary instance itself).
    void release();

    [[nodiscard]] QString socketPath() const;
    [[nodiscard]] const QString& error() const { return error_; }

signals:
    // Another launch asked to show the window.
    void showRequested();
    // Another launch was given a URL to open.
    void urlReceived(const QUrl& url);
    // Another launch asked the application to quit.
    void quitRequested();

private:
    void readRequest(QLocalSocket* socket);
    bool send(const QByteArray& line, int timeoutMs);

    QString folder_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
    QString error_;
};

} // namespace lodra
