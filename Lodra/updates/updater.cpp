#include "Lodra/updates/updater.h"

#include "Lodra/core/atomic_file.h"
#include "Lodra/core/background.h"
#include "Lodra/core/setting_keys.h"
#include "Lodra/updates/feed_reading.h"
#include "Lodra/updates/folder_swap.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <iterator>
#include <system_error>

Q_LOGGING_CATEGORY(lcUpdate, "lodra.update")

namespace fs = std::filesystem;

namespace lodra {

QString updateErrorTextKey(UpdateError::Kind kind)
{
    switch (kind) {
    case UpdateError::Kind::notConfigured: return QStringLiteral("updErrNotConfigured");
    case UpdateError::Kind::insecureAddress: return QStringLiteral("updErrInsecure");
    case UpdateError::Kind::network: return QStringLiteral("updErrNetwork");
    case UpdateError::Kind::feedMalformed: return QStringLiteral("updErrFeed");
    case UpdateError::Kind::tooLarge:
    case UpdateError::Kind::lengthMismatch: return QStringLiteral("updErrDownload");
    case UpdateError::Kind::badSignature: return QStringLiteral("updErrSignature");
    case UpdateError::Kind::unsafeArchive:
    case UpdateError::Kind::damagedArchive: return QStringLiteral("updErrArchive");
    case UpdateError::Kind::notInstalled: return QStringLiteral("updErrNotInstalled");
    case UpdateError::Kind::fileSystem: return QStringLiteral("updErrFileSystem");
    }
    return QStringLiteral("updCheckFailed");
}

struct Updater::Session {
    CheckKind kind;
    quint64 id = 0;
    QPointer<QNetworkReply> reply;
    // The feed as it arrived, chunk by chunk: joined on the worker that
    // reads it, so the window's thread copies none of it.
    QByteArrayList feed;
    qint64 feedBytes = 0;
    AppcastItem item;
    // Set once the window offered the update (its errors are shown there).
    bool offered = false;
    std::unique_ptr<QFile> archive;
    qint64 received = 0;

    void takeFeed(QByteArray chunk)
    {
        feedBytes += chunk.size();
        if (!chunk.isEmpty())
            feed.push_back(std::move(chunk));
    }

    ~Session()
    {
        if (reply) {
            reply->disconnect();
            reply->abort();
            reply->deleteLater();
        }
    }
};

namespace {

UpdateError packageError(const PackageError& e)
{
    UpdateError::Kind kind = UpdateError::Kind::damagedArchive;
    switch (e.kind) {
    case PackageError::Kind::cannotRead:
    case PackageError::Kind::fileSystem: kind = UpdateError::Kind::fileSystem; break;
    case PackageError::Kind::badSignature: kind = UpdateError::Kind::badSignature; break;
    case PackageError::Kind::unsafeEntry: kind = UpdateError::Kind::unsafeArchive; break;
    case PackageError::Kind::damaged: kind = UpdateError::Kind::damagedArchive; break;
    case PackageError::Kind::tooLarge: kind = UpdateError::Kind::tooLarge; break;
    }
    return {kind, QString::fromStdString(e.detail)};
}

QString describe(const UpdateError& e)
{
    return updateErrorTextKey(e.kind) + QStringLiteral(" (") + e.detail + QLatin1Char(')');
}

void removeQuietly(const fs::path& path)
{
    std::error_code ec;
    fs::remove_all(path, ec);
}

} // namespace

Updater::Updater(UpdaterOptions options, UpdaterDelegate& delegate, UpdatePrompt& prompt, QObject* parent)
    : QObject(parent)
    , options_(std::move(options))
    , delegate_(delegate)
    , prompt_(prompt)
    , network_(new QNetworkAccessManager(this))
{
    if (!options_.publicKeyBase64.isEmpty()) {
        key_ = decodePublicKey(options_.publicKeyBase64.toStdString());
        if (!key_)
            qCWarning(lcUpdate) << "[update] the build's public key is not 32 bytes of base64: updates are off";
    }
    if (!options_.relaunch) {
        options_.relaunch = [](const fs::path& program) {
            requestRelaunchAfterExit(program);
            QCoreApplication::quit();
        };
    }
    scheduleTimer_.setSingleShot(true);
    connect(&scheduleTimer_, &QTimer::timeout, this, [this] {
        if (session_ || ready_) {
            scheduleNextCheck(options_.checkInterval);
            return;
        }
        beginCheck(CheckKind::scheduled);
    });
    prompt_.setOnChoice([this, alive = std::weak_ptr<int>(alive_)](UpdatePrompt::Choice choice) {
        if (alive.lock())
            choiceMade(choice);
    });
    if (!options_.installRoot.empty()) {
        // What an update cut off by a kill left: the earlier version beside
        // a missing install goes back, and a half-done download goes.
        recoverInterruptedSwap(options_.installRoot, swapRecordFolder());
        std::error_code ec;
        if (fs::exists(fs::symlink_status(stagingFolder(), ec))) {
            qCInfo(lcUpdate) << "[update] removing an unfinished update in" << QString::fromStdString(stagingFolder().string());
            removeQuietly(stagingFolder());
        }
    }
}

Updater::~Updater()
{
    prompt_.setOnChoice(nullptr);
    // An unfinished download leaves nothing behind.
    if (session_ && !ready_ && session_->archive)
        removeQuietly(stagingFolder());
    session_.reset();
}

bool Updater::canCheck() const
{
    return key_.has_value() && (options_.feedUrl.isValid() || delegate_.feedUrlString().has_value());
}

void Updater::startUpdater()
{
    if (!canCheck()) {
        qCInfo(lcUpdate) << "[update] no update feed or key in this build: no scheduled checks";
        return;
    }
    const QDateTime now = options_.now();
    const QDateTime last = QDateTime::fromString(
        options_.settings ? options_.settings->stringValue(settingKeys::updateLastCheckTime).value_or(QString()) : QString(), Qt::ISODateWithMs);
    auto delay = options_.firstCheckDelay;
    if (last.isValid() && last <= now) {
        const auto due = std::chrono::milliseconds(now.msecsTo(last.addMSecs(options_.checkInterval.count())));
        delay = std::max(delay, due);
    }
    scheduleNextCheck(delay);
}

void Updater::scheduleNextCheck(std::chrono::milliseconds delay)
{
    scheduleTimer_.start(std::chrono::milliseconds(std::clamp<qint64>(delay.count(), 0, std::numeric_limits<int>::max())));
}

void Updater::checkForUpdates()
{
    beginCheck(CheckKind::userInitiated);
}

void Updater::checkForUpdatesInBackground()
{
    beginCheck(CheckKind::background);
}

bool Updater::addressAllowed(const QUrl& url) const
{
    return updateAddressAllowed(url, options_.allowLoopbackHttp);
}

QNetworkReply* Updater::get(const QUrl& url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setTransferTimeout(options_.transferTimeoutMs);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Lodra/") + options_.currentVersion);
    QNetworkReply* reply = network_->get(request);
    // Every hop of a redirect must be as safe as the first address.
    connect(reply, &QNetworkReply::redirected, reply, [this, reply](const QUrl& target) {
        if (addressAllowed(target)) {
            emit reply->redirectAllowed();
        } else {
            qCWarning(lcUpdate) << "[update] refused a redirect to" << target.toDisplayString();
            reply->abort();
        }
    });
    return reply;
}

void Updater::beginCheck(CheckKind kind)
{
    if (session_) {
        qCInfo(lcUpdate) << "[update] a check is already running";
        return;
    }
    if (ready_) {
        // A downloaded update waits for the quit: say so again rather than
        // fetch the feed.
        if (kind != CheckKind::scheduled)
            delegate_.willInstallUpdateOnQuit(ready_->item, [this, alive = std::weak_ptr<int>(alive_)] {
                if (alive.lock())
                    installNow();
            });
        return;
    }
    session_ = std::make_unique<Session>();
    session_->kind = kind;
    session_->id = hop_.begin();

    if (options_.settings)
        options_.settings->setString(settingKeys::updateLastCheckTime, options_.now().toString(Qt::ISODateWithMs));
    if (canCheck())
        scheduleNextCheck(options_.checkInterval);

    const std::optional<QString> override = delegate_.feedUrlString();
    const QUrl feed = override ? QUrl(*override, QUrl::StrictMode) : options_.feedUrl;
    if (!key_ || !feed.isValid() || feed.isEmpty()) {
        abort({UpdateError::Kind::notConfigured, QStringLiteral("no feed address or public key")});
        return;
    }
    if (!addressAllowed(feed)) {
        abort({UpdateError::Kind::insecureAddress, feed.toDisplayString()});
        return;
    }
    qCInfo(lcUpdate) << "[update] checking" << feed.toDisplayString();
    QNetworkReply* reply = get(feed);
    session_->reply = reply;
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        if (!session_ || session_->reply != reply)
            return;
        session_->takeFeed(reply->readAll());
        if (session_->feedBytes > options_.maxFeedBytes)
            abort({UpdateError::Kind::tooLarge, QStringLiteral("the feed is larger than %1 bytes").arg(options_.maxFeedBytes)});
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        if (session_ && session_->reply == reply)
            feedArrived();
    });
}

namespace {

std::optional<UpdateError> replyError(QNetworkReply* reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError)
        return UpdateError{UpdateError::Kind::network, reply->errorString()};
    if (status != 200)
        return UpdateError{UpdateError::Kind::network, QStringLiteral("HTTP status %1").arg(status)};
    return std::nullopt;
}

} // namespace

void Updater::feedArrived()
{
    QNetworkReply* reply = session_->reply;
    session_->takeFeed(reply->readAll());
    if (auto error = replyError(reply)) {
        abort(*error);
        return;
    }
    if (session_->feedBytes > options_.maxFeedBytes) {
        abort({UpdateError::Kind::tooLarge, QStringLiteral("the feed is larger than %1 bytes").arg(options_.maxFeedBytes)});
        return;
    }
    session_->reply = nullptr;
    // The feed and its notes are read on a worker: whatever their shape,
    // the window's thread only receives the finished offer. It is dropped
    // when this check has ended meanwhile.
    FeedRules rules{options_.currentVersion, options_.systemVersion, {}, options_.allowLoopbackHttp};
    if (session_->kind != CheckKind::userInitiated && options_.settings)
        rules.skippedVersion = options_.settings->stringValue(settingKeys::updateSkippedVersion).value_or(QString());
    qCInfo(lcUpdate) << "[update] reading the feed (" << session_->feedBytes << "bytes )";
    runInBackground([chunks = std::exchange(session_->feed, {}), rules = std::move(rules), out = hop_.sender(session_->id),
                     self = this] {
        auto reading = std::make_shared<FeedReading>(readFeed(chunks.size() == 1 ? chunks.front() : chunks.join(), rules));
        out.post([self, reading] { self->feedRead(std::move(*reading)); });
    });
}

void Updater::feedRead(FeedReading reading)
{
    if (reading.error) {
        abort(*reading.error);
        return;
    }
    if (!reading.offer) {
        const bool userInitiated = session_->kind == CheckKind::userInitiated;
        qCInfo(lcUpdate) << "[update] no newer version than" << options_.currentVersion;
        endSession();
        if (userInitiated)
            prompt_.showMessage(QStringLiteral("updUpToDate"));
        delegate_.didNotFindUpdate();
        return;
    }
    const AppcastItem& best = reading.offer->item;
    qCInfo(lcUpdate) << "[update] found version" << best.version << "(" << best.displayVersionString() << ")";
    session_->item = best;
    offer(best, reading.offer->notes);
}

void Updater::offer(const AppcastItem& item, const QString& notes)
{
    const quint64 id = session_->id;
    const CheckKind kind = session_->kind;
    delegate_.didFindValidUpdate(item);
    if (!session_ || session_->id != id)
        return;
    if (kind == CheckKind::userInitiated) {
        delegate_.willHandleShowingUpdate(true, item, true);
    } else if (delegate_.supportsGentleScheduledUpdateReminders()
               && !delegate_.shouldHandleShowingScheduledUpdate(item, false)) {
        // The application announces it itself; a later check the user
        // starts brings up the window.
        delegate_.willHandleShowingUpdate(false, item, false);
        endSession();
        return;
    } else {
        delegate_.willHandleShowingUpdate(true, item, false);
    }
    if (!session_ || session_->id != id)
        return;
    session_->offered = true;
    prompt_.showOffer(item.displayVersionString(), options_.currentVersion, notes);
}

void Updater::choiceMade(UpdatePrompt::Choice choice)
{
    if (!session_ || !session_->offered || session_->archive)
        return;
    const AppcastItem item = session_->item;
    switch (choice) {
    case UpdatePrompt::Choice::skip:
        qCInfo(lcUpdate) << "[update] skipping version" << item.version;
        if (options_.settings)
            options_.settings->setString(settingKeys::updateSkippedVersion, item.version);
        endSession();
        delegate_.userDidMakeChoice(choice, item);
        return;
    case UpdatePrompt::Choice::later:
        endSession();
        delegate_.userDidMakeChoice(choice, item);
        return;
    case UpdatePrompt::Choice::install:
        delegate_.userDidMakeChoice(choice, item);
        if (session_)
            startDownload();
        return;
    }
}

fs::path Updater::stagingFolder() const
{
    const fs::path root = options_.installRoot;
    return root.parent_path() / ("." + root.filename().string() + ".update");
}

fs::path Updater::swapRecordFolder() const
{
    return options_.swapRecordFolder.empty() ? defaultSwapRecordFolder() : options_.swapRecordFolder;
}

void Updater::startDownload()
{
    const AppcastItem& item = session_->item;
    std::error_code ec;
    if (options_.installRoot.empty() || !fs::is_regular_file(options_.installRoot / "bin" / "lodra", ec)) {
        abort({UpdateError::Kind::notInstalled, QStringLiteral("not running from an installed package")});
        return;
    }
    if (!addressAllowed(item.enclosureUrl)) {
        abort({UpdateError::Kind::insecureAddress, item.enclosureUrl.toDisplayString()});
        return;
    }
    if (item.enclosureLength > options_.maxArchiveBytes) {
        abort({UpdateError::Kind::tooLarge, QStringLiteral("%1 bytes").arg(item.enclosureLength)});
        return;
    }
    const fs::path staging = stagingFolder();
    removeQuietly(staging);
    if ((ec = createPrivateFolders(staging))) {
        abort({UpdateError::Kind::fileSystem, QString::fromStdString(staging.string() + ": " + ec.message())});
        return;
    }
    fs::permissions(staging, fs::perms::owner_all, ec);
    session_->archive = std::make_unique<QFile>(QString::fromStdString((staging / "archive").string()));
    if (!session_->archive->open(QIODevice::WriteOnly | QIODevice::NewOnly,
                                 QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        abort({UpdateError::Kind::fileSystem, session_->archive->errorString()});
        return;
    }
    qCInfo(lcUpdate) << "[update] downloading" << item.enclosureUrl.toDisplayString() << item.enclosureLength << "bytes";
    QNetworkReply* reply = get(item.enclosureUrl);
    session_->reply = reply;
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        if (!session_ || session_->reply != reply)
            return;
        bool known = false;
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && announced != session_->item.enclosureLength
            && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200)
            abort({UpdateError::Kind::lengthMismatch,
                   QStringLiteral("the server sends %1 bytes, the feed says %2").arg(announced).arg(session_->item.enclosureLength)});
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        if (session_ && session_->reply == reply)
            archiveChunk();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        if (session_ && session_->reply == reply)
            archiveArrived();
    });
}

void Updater::archiveChunk()
{
    QNetworkReply* reply = session_->reply;
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
        return; // the error page is not written; finished() reports the status
    const QByteArray data = reply->readAll();
    session_->received += data.size();
    if (session_->received > session_->item.enclosureLength) {
        abort({UpdateError::Kind::lengthMismatch,
               QStringLiteral("more than the %1 bytes the feed says").arg(session_->item.enclosureLength)});
        return;
    }
    if (session_->archive->write(data) != data.size())
        abort({UpdateError::Kind::fileSystem, session_->archive->errorString()});
}

void Updater::archiveArrived()
{
    QNetworkReply* reply = session_->reply;
    if (auto error = replyError(reply)) {
        abort(*error);
        return;
    }
    archiveChunk();
    if (!session_)
        return;
    session_->reply = nullptr;
    if (session_->received != session_->item.enclosureLength) {
        abort({UpdateError::Kind::lengthMismatch, QStringLiteral("%1 of %2 bytes arrived")
                                                      .arg(session_->received)
                                                      .arg(session_->item.enclosureLength)});
        return;
    }
    if (!session_->archive->flush()) {
        abort({UpdateError::Kind::fileSystem, session_->archive->errorString()});
        return;
    }
    session_->archive->close();

    // The signature first, then the unpacking, off the GUI thread.
    const fs::path staging = stagingFolder();
    const quint64 id = session_->id;
    runInBackground([staging, archive = staging / "archive", unpacked = staging / "unpacked", key = *key_,
                     signature = session_->item.edSignature.toStdString(), limits = options_.extractLimits,
                     announced = session_->item.version.toStdString(), running = options_.currentVersion.toStdString(),
                     alive = std::weak_ptr<int>(alive_), self = this, id] {
        std::optional<UpdateError> error;
        fs::path root;
        if (auto bad = verifyFileSignature(archive, signature, key)) {
            error = packageError(*bad);
        } else if (auto failed = extractArchive(archive, unpacked, limits)) {
            error = packageError(*failed);
        } else if (auto found = findPackageRoot(unpacked)) {
            root = *found;
            if (auto leaking = checkPackageLinks(root))
                error = packageError(*leaking);
            else if (auto wrong = checkPackageVersion(root, announced, running))
                error = packageError(*wrong);
        } else {
            error = UpdateError{UpdateError::Kind::damagedArchive, QStringLiteral("no bin/lodra in the archive")};
        }
        std::error_code ec;
        fs::remove(archive, ec);
        // The updater went away meanwhile (the application quit): nothing
        // of this update stays behind.
        if (!alive.lock()) {
            removeQuietly(staging);
            return;
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [alive, self, id, error, root] {
                if (alive.lock() && self->session_ && self->session_->id == id)
                    self->prepared(error, root);
            },
            Qt::QueuedConnection);
    });
}

void Updater::prepared(std::optional<UpdateError> error, fs::path packageRoot)
{
    if (error) {
        abort(*error);
        return;
    }
    qCInfo(lcUpdate) << "[update] version" << session_->item.version << "is ready in"
                     << QString::fromStdString(packageRoot.string());
    ready_ = Ready{session_->item, packageRoot};
    const AppcastItem item = session_->item;
    session_->archive.reset();
    endSession();
    delegate_.willInstallUpdateOnQuit(item, [this, alive = std::weak_ptr<int>(alive_)] {
        if (alive.lock())
            installNow();
    });
}

void Updater::abort(UpdateError error)
{
    qCWarning(lcUpdate) << "[update] check ended:" << describe(error);
    const bool tell = session_ && (session_->kind == CheckKind::userInitiated || session_->offered);
    if (session_ && session_->archive)
        removeQuietly(stagingFolder());
    endSession();
    if (tell)
        prompt_.showMessage(updateErrorTextKey(error.kind));
    delegate_.didAbortWithError(error);
}

void Updater::endSession()
{
    session_.reset();
    hop_.end();
}

std::optional<UpdateError> Updater::swapIn()
{
    if (!ready_ || installed_)
        return std::nullopt;
    if (auto failed = exchangeFolders(options_.installRoot, ready_->packageRoot, swapRecordFolder()))
        return packageError(*failed);
    installed_ = true;
    qCInfo(lcUpdate) << "[update] installed version" << ready_->item.version << "in"
                     << QString::fromStdString(options_.installRoot.string());
    // The old version now sits where the new one was unpacked.
    removeQuietly(stagingFolder());
    return std::nullopt;
}

void Updater::installOnQuit()
{
    if (auto failed = swapIn())
        qCWarning(lcUpdate) << "[update] could not install on quit:" << describe(*failed);
}

void Updater::installNow()
{
    if (!ready_)
        return;
    if (auto failed = swapIn()) {
        qCWarning(lcUpdate) << "[update] could not install:" << describe(*failed);
        prompt_.showMessage(updateErrorTextKey(failed->kind));
        return;
    }
    options_.relaunch(options_.installRoot / "bin" / "lodra");
}

namespace {

std::optional<fs::path>& relaunchSlot()
{
    static std::optional<fs::path> program;
    return program;
}

} // namespace

void requestRelaunchAfterExit(const fs::path& program)
{
    relaunchSlot() = program;
}

std::optional<fs::path> takeRelaunchRequest()
{
    return std::exchange(relaunchSlot(), std::nullopt);
}

bool startDetachedProgram(const fs::path& program)
{
    QProcess process;
    process.setProgram(QString::fromStdString(program.string()));
    process.setStandardInputFile(QProcess::nullDevice());
    return process.startDetached();
}

fs::path defaultSwapRecordFolder()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return data.isEmpty() ? fs::path() : fs::path(QFile::encodeName(data).toStdString()) / "Lodra";
}

std::optional<fs::path> restoreInterruptedInstall(const fs::path& program, const fs::path& recordFolder)
{
    const fs::path bin = program.parent_path();
    const fs::path root = bin.parent_path();
    const std::string name = root.filename().string();
    constexpr std::string_view aside = ".old";
    if (bin.filename() != "bin" || name.size() <= aside.size() || !name.ends_with(aside))
        return std::nullopt;
    const fs::path installed = root.parent_path() / name.substr(0, name.size() - aside.size());
    if (recoverInterruptedSwap(installed, recordFolder, program) != SwapRecovery::restored)
        return std::nullopt;
    return installed / "bin" / program.filename();
}

fs::path installedPackageRoot()
{
    const fs::path bin = QCoreApplication::applicationDirPath().toStdString();
    const fs::path root = bin.parent_path();
    std::error_code ec;
    if (bin.filename() == "bin" && fs::is_regular_file(root / "share" / "lodra" / "package-info", ec))
        return root;
    return {};
}

} // namespace lodra
