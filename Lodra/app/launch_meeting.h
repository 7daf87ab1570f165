#pragma once
// A launch that finds another Lodra of this user holding the lock: it hands
// its request over (show the window, open a URL such as a sign-in callback,
// quit), or, while that Lodra is closing, waits for it to end and then runs
// itself, or says in words why neither happened. It never ends silently:
// what it cannot do is logged and shown in a small window (a request to
// quit, a command-line request, says it on standard error instead).
//
// Every way the two meet:
// - the socket answers "ok": handed over;
// - the socket is gone (or ends the connection unanswered) while the lock is
//   held: that Lodra is quitting (its lock says "closing"), starting (not
//   listening yet), or runs without a socket; the launch tries the lock and
//   the socket again and again, and becomes the running one once the lock
//   is free;
// - the socket takes the request but does not answer: that Lodra is busy or
//   stuck; the launch waits for its answer, or for the connection to end;
// - becomePrimary() refuses (another user's Lodra, a runtime folder that
//   cannot be used): words at once.
// Past `patience` without an end, the launch gives up with words naming the
// process it waited for.
// Main thread; event-driven (a timer and the socket's signals), so a notice
// window stays alive while it waits.
#include "Lodra/app/single_instance.h"
#include "Lodra/core/ui_language.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <memory>

class QLocalSocket;

namespace lodra {

struct L10n;

class LaunchMeeting : public QObject {
    Q_OBJECT
    // What the notice window shows.
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QString buttonText READ buttonText NOTIFY changed)
    Q_PROPERTY(bool waiting READ waiting NOTIFY changed)
    // Something is under way (the spinner): waiting, or this launch opening.
    Q_PROPERTY(bool underWay READ underWay NOTIFY changed)

public:
    enum class State {
        // Still under way.
        reaching, // sending the request
        closing,  // the other Lodra is quitting: waiting for it to end
        busy,     // the other Lodra took the request and has not answered
        unheard,  // the lock is held, no socket answers, and nothing says the holder is quitting
        // Ended.
        handedOver,     // the other Lodra took the request
        primary,        // the other one ended: this launch runs
        alreadyClosing, // a request to quit found that Lodra quitting already
        stopped,        // the user stopped waiting
        gaveUp,         // `patience` passed; gaveUpWhile() says in which state
        refused,        // becomePrimary() refused: another user's Lodra, or the runtime folder
    };
    Q_ENUM(State)

    struct Options {
        // How long a launch waits for the other Lodra, all in all.
        std::chrono::milliseconds patience{std::chrono::seconds(60)};
        // How often the lock and the socket are tried again.
        std::chrono::milliseconds retry{100};
        // A request taken without an answer for this long counts as busy.
        std::chrono::milliseconds busyAfter{std::chrono::milliseconds(1500)};
    };

    // `url`: a link to open (empty: show the window); `quit`: a request to
    // quit instead. `instance` refused already (becomePrimary() false) and
    // outlives the meeting.
    LaunchMeeting(SingleInstance& instance, QUrl url, bool quit, UILanguage language, Options options,
                  QObject* parent = nullptr);
    ~LaunchMeeting() override;

    // Starts; `finished` follows (possibly before this returns).
    void start();

    [[nodiscard]] State state() const { return state_; }
    [[nodiscard]] bool ended() const { return state_ >= State::handedOver; }
    [[nodiscard]] bool waiting() const { return !ended(); }
    [[nodiscard]] bool underWay() const { return waiting() || state_ == State::primary; }
    // The waiting state `gaveUp` came from.
    [[nodiscard]] State gaveUpWhile() const { return gaveUpWhile_; }
    [[nodiscard]] const QUrl& url() const { return url_; }

    // The words of the current state, in the interface language.
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString message() const;
    // Empty while this launch opens: nothing is left to stop or dismiss.
    [[nodiscard]] QString buttonText() const;
    // The same in English with the technical detail, for the log.
    [[nodiscard]] QString logLine() const;
    // The words of a request to quit or to report the first frame, for
    // standard error or output: empty once it was handed over or this
    // launch runs.
    [[nodiscard]] QString commandLineWords() const;

    // The user closed the notice or pressed its button: while waiting, the
    // launch stops waiting; once it ended, nothing changes.
    Q_INVOKABLE void dismiss();

    // The process a launch met, named in words: "process 4242", or
    // "another process" when its lock file names none.
    [[nodiscard]] static QString processName(const L10n& texts, qint64 pid);

signals:
    void changed();
    // Once, when the meeting has ended (ended() true).
    void finished();
    // The user dismissed the notice (after the meeting ended, too).
    void dismissed();

private:
    void attempt();
    void sendRequest();
    void connectionEnded();
    void setState(State state);
    void finish(State state);
    [[nodiscard]] const L10n& texts() const;
    [[nodiscard]] QString words(const L10n& texts, bool withDetail) const;

    SingleInstance& instance_;
    QUrl url_;
    bool quit_ = false;
    UILanguage language_;
    Options options_;
    State state_ = State::reaching;
    State gaveUpWhile_ = State::reaching;
    QTimer retryTimer_;
    QTimer patienceTimer_;
    QTimer busyTimer_;
    QPointer<QLocalSocket> socket_;
    bool answered_ = false;
    bool started_ = false;
    // What becomePrimary() said of the lock last.
    qint64 holderPid_ = 0;
    QString heldLock_;
    QString error_;
    SingleInstance::Refusal refusal_ = SingleInstance::Refusal::none;
    QString refusedFolder_;
    RuntimeFolderTrouble runtimeTrouble_;
};

// The interface language the user chose ("lodra.language" in the settings
// file at `settingsFile`), read without waiting on, moving or locking
// anything (another Lodra owns the file); English when it says nothing, the
// system's language when its folder is one Lodra does not use.
UILanguage storedLanguage(const QString& settingsFile);

// How a launch's meeting ended, and its words for standard error (a request
// to quit), empty when there are none.
struct MeetingEnd {
    LaunchMeeting::State state;
    QString words;
    // The notice of a launch that runs now, saying that Lodra is opening:
    // kept until the window is there (empty when none was shown).
    std::shared_ptr<void> openingNotice;
};

// Runs a meeting to its end for a launch whose becomePrimary() refused.
// For a request to show the window or open a URL, a notice window comes up
// once the launch has waited `noticeAfter`, and at once when it ends in
// words; it stays until the user closes it.
MeetingEnd meetRunningInstance(SingleInstance& instance, const QUrl& url, bool quit,
                               std::chrono::milliseconds noticeAfter = std::chrono::milliseconds(700),
                               LaunchMeeting::Options options = {});

} // namespace lodra
