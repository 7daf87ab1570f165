#pragma once
// One running application per user and home folder. The first launch takes
// a lock in the application's data folder, which every session of the user
// shares (two logins, or a terminal with another XDG_RUNTIME_DIR, meet
// there), and one in the session's runtime folder, where it listens on a
// local socket (the folder is made readable by the user alone); it writes
// where that socket is beside the data folder's lock. A later launch finds a
// lock taken, sends its request (show the window, or open a URL such as a
// sign-in callback) to the first one's socket and ends (LaunchMeeting). The
// locks are the kernel's (InstanceLock): only a live instance holds one,
// whatever the files say. An instance that quits stops answering at once
// (its socket goes, its locks say "closing") but holds its locks until its
// process ends, so a launch meanwhile waits for it and then runs. Main
// thread.
#include "Lodra/app/instance_lock.h"
#include "Lodra/core/l10n.h"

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
    // `folder`: where the session's lock and the socket live
    // ($XDG_RUNTIME_DIR/Lodra by default), created with mode 0700.
    // `dataFolder`: the application's data folder ($XDG_DATA_HOME/Lodra by
    // default), where the lock every session shares and the socket's
    // address live; created with mode 0700 when missing.
    explicit SingleInstance(QString folder = defaultFolder(), QString dataFolder = defaultDataFolder(),
                            QObject* parent = nullptr);
    ~SingleInstance() override;

    // "Lodra" in the user's runtime folder; empty when the session has no
    // runtime folder that is the user's alone.
    static QString defaultFolder();
    // "Lodra" in the user's data folder.
    static QString defaultDataFolder();

    // Takes both locks and starts listening. False when another instance
    // holds either lock, or when the runtime folder cannot be used: then
    // `error()` says why. A runtime folder that is not this user's own with
    // mode 0700 (or not a folder) is refused. A lock file no one holds is
    // taken over; one that is no plain file of the user's is moved aside
    // (logged, naming it). A data folder that cannot hold its lock, or that
    // is not the user's own (another user's, or open to every user's
    // writes: nothing is read from it), is logged and the session's lock
    // alone decides; one whose lock another user's live process holds (a
    // data folder two users share) is refused, with `error()` saying so.
    // A socket left by a crashed
    // instance is replaced; anything else at the socket's path is left
    // alone, and the instance runs without a socket. May be called again
    // after it refused.
    bool becomePrimary();

    // Why becomePrimary() refused.
    enum class Refusal {
        none,          // it did not, or another instance of this user's holds a lock (error() empty)
        anotherUser,   // another user's Lodra holds the lock of refusedFolder()
        runtimeFolder, // the runtime folder cannot be used: missing, unsafe, or no lock can be made in it
    };
    [[nodiscard]] Refusal refusal() const { return refusal_; }
    [[nodiscard]] const QString& refusedFolder() const { return refusedFolder_; }
    // With Refusal::runtimeFolder: why, for the user's words (error() has
    // the system's, for the log).
    [[nodiscard]] const RuntimeFolderTrouble& runtimeTrouble() const { return runtimeTrouble_; }
    // The process that holds the lock becomePrimary() found held, as its
    // lock file says (0 when it says none), and whether it is quitting.
    [[nodiscard]] qint64 holderPid() const { return holderPid_; }
    [[nodiscard]] bool holderClosing() const { return holderClosing_; }
    // Which lock that was and who its file says holds it, for the log:
    // "(the lock <path> is held by process 4242 on host)".
    [[nodiscard]] const QString& heldLock() const { return holder_; }

    // The application quits: requests are no longer answered (the socket
    // goes, so a launch meanwhile learns that this instance is closing and
    // waits for it), and the locks say "closing". The locks themselves are
    // held until release() or the end of the process: nothing of a new
    // instance may run on the data while this one finishes its work.
    void stopAnswering();

    // The line a later launch sends for `url` (or, when empty, a request to
    // show the window), and for a request to quit.
    static QByteArray requestLine(const QUrl& url);
    static QByteArray quitLine();

    // For a later launch: hands `url` (or, when empty, a request to show the
    // window) to the primary instance. Waits up to `timeoutMs`, on the
    // calling thread.
    bool sendToPrimary(const QUrl& url, int timeoutMs = 5000);
    // For a later launch: asks the primary instance to quit.
    bool sendQuitToPrimary(int timeoutMs = 5000);

    // Lets go of the lock and the socket (before this process starts its
    // successor, which must become the primary instance itself).
    void release();

    // This session's socket.
    [[nodiscard]] QString socketPath() const;
    // Where the running instance listens: the address it left in the data
    // folder (when that is a socket of this user's), else this session's.
    [[nodiscard]] QString primarySocketPath() const;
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
    // A lock another instance holds: who, for the words of a later launch.
    void noteHolder(const InstanceLock& lock);

    // Takes the data folder's lock: false when another instance holds it.
    bool lockDataFolder();
    [[nodiscard]] QString addressPath() const;

    QString folder_;
    QString dataFolder_;
    std::unique_ptr<InstanceLock> dataLock_;
    std::unique_ptr<InstanceLock> lock_;
    QLocalServer* server_ = nullptr;
    QString error_;
    QString holder_; // who holds a lock, for the error of a send that finds no one
    Refusal refusal_ = Refusal::none;
    QString refusedFolder_;
    RuntimeFolderTrouble runtimeTrouble_;
    qint64 holderPid_ = 0;
    bool holderClosing_ = false;
};

} // namespace lodra
