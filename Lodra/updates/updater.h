#pragma once
// Our software-update layer: checks the appcast feed, offers a newer release
// in the in-app window (UpdatePrompt), downloads its archive over HTTPS,
// checks its length and Ed25519 signature, unpacks it beside the installed
// folder and swaps the two folders when the application quits, or at once
// followed by a relaunch. Scheduled checks run once a day. What it finds and
// does is told to an UpdaterDelegate, the way the update controller expects.
//
// Main thread: every call, and every delegate call. Reading the feed and
// its release notes (readFeed), the signature check and the unpacking run
// on a background worker and hop back.
#include "Lodra/core/settings.h"
#include "Lodra/core/tagged_hop.h"
#include "Lodra/updates/appcast.h"
#include "Lodra/updates/update_package.h"
#include "Lodra/updates/update_prompt.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;

namespace lodra {

struct UpdateError {
    enum class Kind {
        notConfigured,   // no feed address or no public key in this build
        insecureAddress, // not HTTPS (plain HTTP only to loopback, in tests)
        network,         // unreachable, timed out, or an HTTP error status
        feedMalformed,   // the feed is not a readable appcast
        tooLarge,        // feed or archive above its size cap
        lengthMismatch,  // the archive is not as long as the feed says
        badSignature,
        unsafeArchive,
        damagedArchive,
        notInstalled,    // this copy does not run from an installed package folder
        fileSystem,
    };
    Kind kind;
    QString detail;
};

// The text-table field that words an error ("updErrSignature", ...).
QString updateErrorTextKey(UpdateError::Kind kind);

struct FeedReading;

class UpdaterDelegate {
public:
    virtual ~UpdaterDelegate() = default;
    // Answered synchronously.
    [[nodiscard]] virtual std::optional<QString> feedUrlString() const = 0;
    [[nodiscard]] virtual bool supportsGentleScheduledUpdateReminders() const = 0;
    [[nodiscard]] virtual bool shouldHandleShowingScheduledUpdate(const AppcastItem& item, bool immediateFocus) const = 0;
    // Reports.
    virtual void didFindValidUpdate(const AppcastItem& item) = 0;
    virtual void didNotFindUpdate() = 0;
    virtual void didAbortWithError(const UpdateError& error) = 0;
    virtual void willHandleShowingUpdate(bool handleShowing, const AppcastItem& item, bool userInitiated) = 0;
    virtual void willInstallUpdateOnQuit(const AppcastItem& item, std::function<void()> immediateInstall) = 0;
    virtual void userDidMakeChoice(UpdatePrompt::Choice choice, const AppcastItem& item) = 0;
};

struct UpdaterOptions {
    // The build's feed and base64 Ed25519 public key; either empty in a
    // source build.
    QUrl feedUrl;
    QByteArray publicKeyBase64;
    QString currentVersion;
    // Compared with an item's minimum system version; empty: any.
    QString systemVersion;
    // The installed package folder (holding bin/lodra); empty when this copy
    // does not run from one.
    std::filesystem::path installRoot;
    // Where a swap under way is recorded (exchangeFolders); empty: the
    // application's data folder (defaultSwapRecordFolder).
    std::filesystem::path swapRecordFolder;
    std::shared_ptr<Settings> settings;
    // Plain HTTP to 127.0.0.1, ::1 or localhost (the tests' servers).
    bool allowLoopbackHttp = false;
    qint64 maxFeedBytes = 4 << 20;
    qint64 maxArchiveBytes = qint64(1) << 30;
    ExtractLimits extractLimits;
    int transferTimeoutMs = 60'000;
    std::chrono::milliseconds checkInterval = std::chrono::hours(24);
    // The earliest a scheduled check runs after start.
    std::chrono::milliseconds firstCheckDelay = std::chrono::minutes(1);
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
    // After an immediate install: starts `program` once this process has let
    // go of its instance lock. Default: requestRelaunchAfterExit + quit.
    std::function<void(const std::filesystem::path& program)> relaunch;
};

class Updater : public QObject {
    Q_OBJECT

public:
    enum class CheckKind { scheduled, background, userInitiated };

    Updater(UpdaterOptions options, UpdaterDelegate& delegate, UpdatePrompt& prompt, QObject* parent = nullptr);
    ~Updater() override;

    // Starts the daily schedule (when the build has a feed and a key).
    void startUpdater();
    // A check the user asked for: an update found is offered in the window.
    void checkForUpdates();
    // A check whose finding is only reported (and, unless the delegate
    // shows it itself, offered in the window).
    void checkForUpdatesInBackground();
    [[nodiscard]] bool sessionInProgress() const { return session_ != nullptr; }
    // Whether scheduled checks can run: a feed address and a valid key.
    [[nodiscard]] bool canCheck() const;
    [[nodiscard]] bool scheduled() const { return scheduleTimer_.isActive(); }

    // The application quits: a downloaded update takes the installed
    // folder's place (no relaunch).
    void installOnQuit();

private:
    struct Session;
    void beginCheck(CheckKind kind);
    void feedArrived();
    void feedRead(FeedReading reading);
    void offer(const AppcastItem& item, const QString& notes);
    void choiceMade(UpdatePrompt::Choice choice);
    void startDownload();
    void archiveChunk();
    void archiveArrived();
    void prepared(std::optional<UpdateError> error, std::filesystem::path packageRoot);
    void abort(UpdateError error);
    void endSession();
    void installNow();
    std::optional<UpdateError> swapIn();
    void scheduleNextCheck(std::chrono::milliseconds delay);
    [[nodiscard]] bool addressAllowed(const QUrl& url) const;
    QNetworkReply* get(const QUrl& url);
    [[nodiscard]] std::filesystem::path stagingFolder() const;
    [[nodiscard]] std::filesystem::path swapRecordFolder() const;

    UpdaterOptions options_;
    UpdaterDelegate& delegate_;
    UpdatePrompt& prompt_;
    std::optional<Ed25519PublicKey> key_;
    QNetworkAccessManager* network_;
    QTimer scheduleTimer_;
    std::unique_ptr<Session> session_;
    // Tagged with the session's id: what a worker hands back for a session
    // that has ended is dropped.
    TaggedHop hop_;
    struct Ready {
        AppcastItem item;
        std::filesystem::path packageRoot;
    };
    std::optional<Ready> ready_;
    bool installed_ = false;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// A program to start after the application has released its single-instance
// lock and socket (the relaunch after an immediate install). Main thread.
void requestRelaunchAfterExit(const std::filesystem::path& program);
std::optional<std::filesystem::path> takeRelaunchRequest();
// Starts `program` detached from this process; false when it could not start.
bool startDetachedProgram(const std::filesystem::path& program);

// The application's data folder ($XDG_DATA_HOME/Lodra), where this user's
// swap under way is recorded.
std::filesystem::path defaultSwapRecordFolder();

// A program started from "<install>.old"/bin (the launcher's fallback after
// an update was cut off between its two renames): puts that folder back in
// the install's place when an update of this user (recorded in
// `recordFolder`) set it aside and the install is missing, and returns the
// program's path there, to start again from. Nothing otherwise; the folder
// `program` lives in is never removed.
std::optional<std::filesystem::path> restoreInterruptedInstall(const std::filesystem::path& program,
                                                               const std::filesystem::path& recordFolder = defaultSwapRecordFolder());

// The installed package folder this process runs from: <root>/bin/lodra
// beside <root>/share/lodra/package-info; empty otherwise (a build tree).
std::filesystem::path installedPackageRoot();

} // namespace lodra
