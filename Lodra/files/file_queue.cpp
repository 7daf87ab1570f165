#include "Lodra/files/file_queue.h"

#include "Lodra/core/background.h"
#include "Lodra/core/error_text.h"
#include "Lodra/files/media_files.h"
#include "Lodra/recognition/recognizer.h"
#include "Lodra/records/elapsed_time.h"
#include "Lodra/records/record_queries.h"
#include "Nerova/core/log.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>

#include <cmath>
#include <condition_variable>
#include <mutex>

namespace lodra {

// The end of one job thread, which the next job's thread waits for.
struct FileQueue::Run {
    std::mutex mutex;
    std::condition_variable_any cv;
    bool ended = false;

    void end()
    {
        {
            std::lock_guard lock(mutex);
            ended = true;
        }
        cv.notify_all();
    }
    // False when `stop` came first.
    bool waitEnded(std::stop_token stop)
    {
        std::unique_lock lock(mutex);
        return cv.wait(lock, stop, [&] { return ended; });
    }
};

namespace {

QString statusName(JobStatus::Kind kind)
{
    switch (kind) {
    case JobStatus::Kind::working: return QStringLiteral("working");
    case JobStatus::Kind::queued: return QStringLiteral("queued");
    case JobStatus::Kind::done: return QStringLiteral("done");
    case JobStatus::Kind::failed: return QStringLiteral("failed");
    }
    return {};
}

QString sizeText(const QUrl& url)
{
    if (!url.isLocalFile())
        return QStringLiteral("\u2014");
    const QFileInfo info(url.toLocalFile());
    const qint64 size = info.isFile() ? info.size() : 0;
    if (size < 1)
        return QStringLiteral("\u2014");
    return QString::asprintf("%.1f MB", static_cast<double>(size) / 1048576.0);
}

std::string utf8(const QString& text)
{
    return text.toStdString();
}

} // namespace

FileQueue::FileQueue(FileQueueHost host, FeatureContext context, RecordWritePort& records, RecognizerMaker engines,
                     std::shared_ptr<DoneNotifier> notifier, std::shared_ptr<DiarizerFactory> diarizers,
                     QObject* parent)
    : QAbstractListModel(parent)
    , host_(std::move(host))
    , context_(std::move(context))
    , records_(records)
    , engines_(std::move(engines), RecognizerCache::SystemRecognizer::kept)
    , notifier_(std::move(notifier))
    , diarizers_(std::move(diarizers))
{
    retryTimer_.setInterval(unsavedRetryEveryMs);
    connect(&retryTimer_, &QTimer::timeout, this, &FileQueue::saveAgainQuietly);
    connect(this, &FileQueue::jobsChanged, this, [this] {
        if (unsavedCount() == 0)
            retryTimer_.stop();
        else if (!retryTimer_.isActive())
            retryTimer_.start();
    });
}

FileQueue::~FileQueue()
{
    bridge_.stop();
}

int FileQueue::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant FileQueue::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= count())
        return {};
    const FileJob& job = jobs_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case IdRole: return job.id;
    case NameRole:
    case Qt::DisplayRole: return job.name;
    case MetaRole: return job.meta;
    case StatusRole: return statusName(job.status.kind);
    case ProgressRole: return job.status.progress;
    case RecordIdRole: return job.recordID ? job.recordID->toString(QUuid::WithoutBraces).toUpper() : QString();
    case RecordDeletedRole: return job.recordDeleted;
    case FailureRole: return failureText(job);
    case UnsavedRole: return job.unsaved != nullptr;
    default: return {};
    }
}

QHash<int, QByteArray> FileQueue::roleNames() const
{
    return {{IdRole, "jobId"},         {NameRole, "name"},         {MetaRole, "meta"},
            {StatusRole, "status"},     {ProgressRole, "progress"}, {RecordIdRole, "recordId"},
            {RecordDeletedRole, "recordDeleted"}, {FailureRole, "failure"}, {UnsavedRole, "unsaved"}};
}

void FileQueue::markRecordDeleted(const QUuid& recordId)
{
    for (std::size_t row = 0; row < jobs_.size(); ++row) {
        FileJob& job = jobs_[row];
        if (job.recordID != recordId || job.recordDeleted)
            continue;
        job.recordDeleted = true;
        const QModelIndex at = index(static_cast<int>(row));
        emit dataChanged(at, at, {RecordDeletedRole});
        emit jobsChanged();
    }
}

QString FileQueue::failureText(const FileJob& job) const
{
    if (!job.failure)
        return {};
    const L10n& t = context_.strings();
    switch (job.failure->kind) {
    case JobFailure::Kind::unreadable:
    case JobFailure::Kind::engine: return errorText(job.failure->error, t.language);
    case JobFailure::Kind::nothingRecognized: return t.jobNothingRecognized;
    case JobFailure::Kind::notSaved: {
        // The system's words went to the log: the row says why in the
        // user's language, with what to do.
        if (job.failure->refusedBy)
            return t.toastSaveRefused(*job.failure->refusedBy);
        return t.saveFailed(job.failure->diskCause);
    }
    }
    return {};
}

void FileQueue::refreshTexts()
{
    if (!jobs_.empty())
        emit dataChanged(index(0), index(count() - 1), {FailureRole});
}

void FileQueue::announce(qint64 pendingBefore, int countBefore)
{
    if (count() != countBefore)
        emit countChanged();
    if (pendingJobCount() != pendingBefore)
        emit pendingJobCountChanged();
    emit jobsChanged();
}

void FileQueue::setJobs(std::vector<FileJob> jobs)
{
    const qint64 pending = pendingJobCount();
    const int before = count();
    beginResetModel();
    jobs_ = std::move(jobs);
    endResetModel();
    announce(pending, before);
}

qint64 FileQueue::pendingJobCount() const
{
    return std::count_if(jobs_.begin(), jobs_.end(),
                         [](const FileJob& job) { return job.status.kind == JobStatus::Kind::working; });
}

std::optional<std::size_t> FileQueue::rowOf(const QString& id) const
{
    for (std::size_t row = 0; row < jobs_.size(); ++row) {
        if (jobs_[row].id == id)
            return row;
    }
    return std::nullopt;
}

std::optional<FileJob> FileQueue::job(const QString& id) const
{
    if (auto row = rowOf(id))
        return jobs_[*row];
    return std::nullopt;
}

void FileQueue::setStatus(const QString& id, JobStatus status, std::optional<QUuid> recordId)
{
    const auto row = rowOf(id);
    if (!row)
        return;
    const qint64 pending = pendingJobCount();
    FileJob& job = jobs_[*row];
    job.status = status;
    if (recordId)
        job.recordID = recordId;
    if (status.kind != JobStatus::Kind::failed) {
        job.failure.reset();
        job.unsaved.reset();
    }
    const QModelIndex at = index(static_cast<int>(*row));
    emit dataChanged(at, at);
    announce(pending, count());
}

void FileQueue::fail(const QString& id, std::optional<JobFailure> failure, std::shared_ptr<const TranscriptRecord> unsaved)
{
    if (const auto row = rowOf(id)) {
        jobs_[*row].failure = std::move(failure);
        jobs_[*row].unsaved = std::move(unsaved);
    }
    setStatus(id, JobStatus::failed());
}

void FileQueue::addFiles(const QList<QUrl>& files)
{
    QList<QUrl> media;
    QStringList refused;
    for (const QUrl& url : files) {
        if (url.isLocalFile() && isMediaFile(url.toLocalFile()))
            media.append(url);
        else
            refused.append(url.fileName().isEmpty() ? url.toDisplayString() : url.fileName());
    }
    if (!refused.isEmpty())
        nerova::logInfo("[filejob] not audio or video, left out: " + std::to_string(refused.size()) + " file(s)");
    enqueue(media);
    // After the count's toast, so that this one is what the user reads.
    if (!refused.isEmpty())
        context_.feedback.toast(context_.strings().toastNotMedia(refused.size(), refused.front()));
}

void FileQueue::chooseFiles()
{
    if (!host_.chooseFiles)
        return;
    host_.chooseFiles([self = QPointer<FileQueue>(this)](const QStringList& paths) {
        if (!self || paths.isEmpty())
            return;
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls.append(QUrl::fromLocalFile(path));
        self->addFiles(urls);
    });
}

void FileQueue::enqueue(const QList<QUrl>& files)
{
    if (files.isEmpty())
        return;
    const QString modelName = host_.settings().modelName;
    const qint64 pending = pendingJobCount();
    const int before = count();
    beginInsertRows({}, before, before + static_cast<int>(files.size()) - 1);
    for (const QUrl& url : files) {
        FileJob job;
        job.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        job.name = url.fileName();
        job.meta = sizeText(url) + QStringLiteral(" · ") + modelName;
        job.status = JobStatus::queued();
        job.url = url;
        jobs_.push_back(std::move(job));
    }
    endInsertRows();
    announce(pending, before);
    host_.showFiles();
    context_.feedback.toast(context_.strings().toastAdded(files.size()));
    processNextJob();
}

void FileQueue::processNextJob()
{
    // A job that ends before any work starts (no file, no model) lets the
    // next one go at once.
    while (!runningJobId_) {
        const auto next = std::find_if(jobs_.begin(), jobs_.end(),
                                       [](const FileJob& job) { return job.status.kind == JobStatus::Kind::queued; });
        if (next == jobs_.end()) {
            engines_.release();
            return;
        }
        const auto row = static_cast<std::size_t>(next - jobs_.begin());
        setStatus(next->id, JobStatus::working(0));
        if (startJob(row))
            return;
    }
}

bool FileQueue::startJob(std::size_t row)
{
    const FileJob job = jobs_[row];
    nerova::logInfo("[filejob] start " + utf8(job.name));
    if (!job.url || !job.url->isLocalFile()) {
        nerova::logInfo("[filejob] no url");
        setStatus(job.id, JobStatus::failed());
        return false;
    }
    const FileJobSettings settings = host_.settings();
    if (settings.diarization && host_.ensureDiarizationModels)
        host_.ensureDiarizationModels();

    FileJobPlan plan;
    plan.file = std::filesystem::path(QFile::encodeName(job.url->toLocalFile()).toStdString());
    plan.options.locale = recognizerLocale(settings.modelID);
    plan.options.requireOnDevice = true;
    plan.options.partialResults = true;
    plan.options.smartPunctuation = settings.smartPunct;
    try {
        plan.engine = engines_.get(settings.engine);
    } catch (...) {
        // A model whose recognizer cannot be made (a damaged sherpa-onnx
        // folder) fails the job with its reason; no other recognizer stands in.
        const nerova::ErrorInfo failure = nerova::errorInfo(std::current_exception());
        nerova::logInfo("[filejob] no recognizer: " + nerova::describe(failure));
        failWithEngineError(job.id, job.name, failure);
        return false;
    }
    if (!plan.engine) {
        setStatus(job.id, JobStatus::failed());
        context_.feedback.toast(context_.strings().toastDownloadFailed(settings.modelName));
        return false;
    }
    plan.diarization = settings.diarization;
    plan.diarizers = diarizers_;
    plan.diarizerModels = settings.diarizerModels;
    plan.feedPause = plan.engine->takesAudioUnpaced() ? std::chrono::milliseconds(0) : feedPause_;

    runningJobId_ = job.id;
    auto previous = std::exchange(lastRun_, std::make_shared<Run>());
    auto work = nerova::spawnStream<JobEvent>([plan = std::move(plan), previous = std::move(previous),
                                               mine = lastRun_](const nerova::Sender<JobEvent>& out) mutable {
        // Marks this job's work as over once everything it ran has stopped.
        struct EndMark {
            std::shared_ptr<Run> run;
            ~EndMark() { run->end(); }
        } mark{mine};
        const std::stop_token stop = out.stopToken();
        if (previous && !previous->waitEnded(stop))
            return;
        previous.reset();
        FileJobOutcome outcome = runFileJobWork(plan, stop, [&out](double percent) { out.send({percent, {}}); });
        // The next job may start as soon as this one's outcome is in: let go
        // of the recognizer first, so that a different model never stays
        // loaded beside the next one.
        plan.engine.reset();
        out.send({{}, std::move(outcome)});
    });
    bridge_.start(
        std::move(work),
        [this, id = job.id, modelName = settings.modelName](JobEvent&& event) { handle(id, modelName, std::move(event)); },
        [this, id = job.id](std::exception_ptr error) { ended(id, error); });
    return true;
}

void FileQueue::failWithEngineError(const QString& jobId, const QString& name, nerova::ErrorInfo failure)
{
    // The engine's error also reaches whoever is on another screen.
    context_.feedback.toast(context_.strings().toastFileFailed(name, errorText(failure, context_.strings().language)));
    fail(jobId, JobFailure{JobFailure::Kind::engine, std::move(failure)});
}

void FileQueue::handle(const QString& jobId, const QString& modelName, JobEvent&& event)
{
    if (event.progress)
        setStatus(jobId, JobStatus::working(*event.progress));
    if (event.outcome && event.outcome->kind != FileJobOutcome::Kind::cancelled)
        complete(jobId, std::move(*event.outcome), modelName);
}

void FileQueue::ended(const QString& jobId, const std::exception_ptr& error)
{
    if (error) {
        // Work that broke off without an outcome (out of memory, say).
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            nerova::logError(std::string("[filejob] failed: ") + e.what());
        } catch (...) {
            nerova::logError("[filejob] failed");
        }
        if (auto found = job(jobId); found && found->status.kind == JobStatus::Kind::working)
            fail(jobId, JobFailure{JobFailure::Kind::engine, nerova::errorInfo(error)});
    }
    runningJobId_.reset();
    processNextJob();
}

void FileQueue::complete(const QString& jobId, FileJobOutcome outcome, const QString& modelName)
{
    const auto found = job(jobId);
    if (!found)
        return;
    if (outcome.kind == FileJobOutcome::Kind::fileFailed) {
        // Cut short, damaged, or not audio at all: what was recognized of it
        // is dropped, as for an engine that fails; the row says why.
        nerova::logInfo("[filejob] failed: " + nerova::describe(outcome.failure));
        fail(jobId, JobFailure{JobFailure::Kind::unreadable, std::move(outcome.failure)});
        return;
    }
    if (outcome.kind == FileJobOutcome::Kind::engineFailed) {
        failWithEngineError(jobId, found->name, std::move(outcome.failure));
        return;
    }
    if (outcome.segments.isEmpty()) {
        nerova::logInfo("[filejob] no segments produced");
        fail(jobId, JobFailure{JobFailure::Kind::nothingRecognized, {}});
        return;
    }
    TranscriptRecord record;
    record.id = QUuid::createUuid();
    record.title = found->name;
    record.date = context_.now();
    record.duration = roundedSeconds(outcome.duration);
    record.modelName = modelName;
    record.origin = RecordOrigin::file;
    if (found->url)
        record.sourceBookmark = makeSourceBookmark(QFileInfo(found->url->toLocalFile()).absoluteFilePath());
    record.segments = std::move(outcome.segments);
    // A recognizer may place text past the end of the audio (a window's
    // padding): nothing starts after the file ends.
    keepSegmentsWithin(record);
    nerova::logInfo("[filejob] done, " + std::to_string(record.segments.size()) + " segments");
    finish(jobId, record);
}

void FileQueue::finish(const QString& jobId, const TranscriptRecord& record, bool quiet)
{
    if (!job(jobId) || saving_.contains(jobId))
        return;
    saving_.insert(jobId);
    records_.save(record, RecordListing::onceWritten,
                  [self = QPointer<FileQueue>(this), jobId, record, quiet](std::error_code error) {
                      if (self)
                          self->saved(jobId, record, error, quiet);
                  });
}

void FileQueue::saved(const QString& jobId, const TranscriptRecord& record, std::error_code error, bool quiet)
{
    saving_.remove(jobId);
    const auto found = job(jobId);
    if (!found) {
        // Put away while its save was under way: what landed goes too, as
        // the transcript it was.
        if (!error)
            records_.remove(record);
        return;
    }
    if (error) {
        // Listing a record that is not on disk would lose it at the next
        // launch without a word: the job fails instead, keeping the text
        // for the user to save again or export.
        nerova::logError("[filejob] record not saved: " + error.message());
        // A folder that is not used is named, with why; not the disk.
        std::optional<RefusedFolder> refused = isUnusedFolder(error) ? records_.unusedFolder() : std::nullopt;
        const nerova::DiskCause cause = nerova::diskCauseOf(error).value_or(nerova::DiskCause::other);
        const QString told = refused ? context_.strings().toastSaveRefused(*refused) : context_.strings().saveFailed(cause);
        fail(jobId,
             JobFailure{JobFailure::Kind::notSaved, {nerova::ErrorReason::fileSystem, {}, error.message()}, std::move(refused), cause},
             std::make_shared<const TranscriptRecord>(record));
        if (!quiet)
            context_.feedback.toast(told);
        return;
    }
    setStatus(jobId, JobStatus::done(), record.id);
    context_.feedback.toast(context_.strings().toastFileDone(found->name));
    if (notifier_ && notifyDone_)
        notifier_->post(QStringLiteral("Lodra"), found->name);
}

void FileQueue::setNotifyDone(bool on)
{
    if (notifyDone_ == on)
        return;
    notifyDone_ = on;
    emit notifyDoneChanged();
}

void FileQueue::openJobRecord(const QString& id)
{
    const auto found = job(id);
    if (!found || !found->recordID || !host_.openRecord)
        return;
    if (auto record = records_.recordById(*found->recordID))
        host_.openRecord(*record);
}

void FileQueue::exportJobSRT(const QString& id)
{
    exportJob(id, JobExport::subtitles);
}

void FileQueue::exportJobTXT(const QString& id)
{
    exportJob(id, JobExport::text);
}

std::optional<TranscriptRecord> FileQueue::jobTranscript(const QString& id) const
{
    const auto found = job(id);
    if (!found)
        return std::nullopt;
    // The saved record, or the transcript a failed save left with the job.
    if (found->unsaved)
        return *found->unsaved;
    if (found->recordID)
        return records_.recordById(*found->recordID);
    return std::nullopt;
}

void FileQueue::exportJob(const QString& id, JobExport format)
{
    if (!host_.exportRecord)
        return;
    if (const auto record = jobTranscript(id))
        host_.exportRecord(*record, format);
}

void FileQueue::copyJobText(const QString& id)
{
    if (const auto record = jobTranscript(id)) {
        QGuiApplication::clipboard()->setText(joinedSegmentText(*record));
        context_.feedback.toast(context_.strings().toastCopied);
    }
}

int FileQueue::unsavedCount() const
{
    return static_cast<int>(std::count_if(jobs_.begin(), jobs_.end(), [](const FileJob& job) { return job.unsaved != nullptr; }));
}

std::vector<nerova::DiskCause> FileQueue::unsavedCauses() const
{
    std::vector<nerova::DiskCause> causes;
    for (const FileJob& job : jobs_) {
        if (!job.unsaved || !job.failure || job.failure->refusedBy)
            continue;
        if (std::find(causes.begin(), causes.end(), job.failure->diskCause) == causes.end())
            causes.push_back(job.failure->diskCause);
    }
    return causes;
}

std::optional<QString> FileQueue::firstUnsavedJob() const
{
    for (const FileJob& job : jobs_) {
        if (job.unsaved)
            return job.id;
    }
    return std::nullopt;
}

void FileQueue::saveAgainQuietly()
{
    for (const FileJob& job : std::vector<FileJob>(jobs_)) {
        if (job.unsaved)
            finish(job.id, *job.unsaved, true);
    }
}

void FileQueue::saveAgain(const QString& id)
{
    const auto found = job(id);
    if (!found || !found->unsaved)
        return;
    const auto record = found->unsaved; // finish() replaces the job's copy
    finish(id, *record);
}

void FileQueue::cancelJob(const QString& id)
{
    const auto row = rowOf(id);
    if (!row)
        return;
    const qint64 pending = pendingJobCount();
    const int before = count();
    const FileJob removed = jobs_[*row];
    beginRemoveRows({}, static_cast<int>(*row), static_cast<int>(*row));
    jobs_.erase(jobs_.begin() + static_cast<std::ptrdiff_t>(*row));
    endRemoveRows();
    announce(pending, before);
    if (runningJobId_ == id) {
        // Returns at once; the work stops at its next check in the background.
        bridge_.stop();
        runningJobId_.reset();
        processNextJob();
    }
    // A finished row whose transcript was deleted since is only put away:
    // nothing was cancelled.
    if (!removed.recordDeleted)
        context_.feedback.toast(context_.strings().toastCancelled(removed.name));
}

} // namespace lodra
