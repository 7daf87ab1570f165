#pragma once
// The file-transcription queue: audio and video files waiting, running, done
// or failed, transcribed one at a time. It is the list model the files screen
// draws (one row per job) and the scheduler behind it.
//
// All members run on the main thread. A running job's work runs on a thread
// of its own with a stop token; its progress and its result come back to the
// main thread through the engine bridge, tagged with the job's session, so a
// job that was cancelled never touches the state of a job started after it.
// Nothing here waits on the main thread: a cancelled job winds down on a
// background worker, and the next job's work waits for it there, so two jobs
// never decode at once. Consecutive jobs with the same recognizer settings
// share one recognizer (its model is loaded once); it is let go when the
// queue has nothing left to run. Jobs live as long as the queue; nothing is
// saved.
#include "Lodra/core/engine_bridge.h"
#include "Lodra/files/file_job.h"
#include "Lodra/records/record_write_port.h"
#include "Lodra/records/transcript_record.h"
#include "Lodra/files/done_notifier.h"
#include "Lodra/files/file_job_pipeline.h"
#include "Lodra/recognition/speaker_separation.h"
#include "Lodra/core/feature_context.h"
#include "Lodra/core/l10n.h"
#include "Lodra/recognition/recognizer.h"
#include "Lodra/recognition/recognizer_cache.h"

#include <QAbstractListModel>
#include <QTimer>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <system_error>
#include <vector>

namespace lodra {

// The settings a job runs with, read from the application as it starts.
struct FileJobSettings {
    QString modelID; // the file model
    QString modelName; // its catalog name (the record's model, the job's meta line)
    RecognizerRequest engine;
    bool smartPunct = false;
    bool diarization = false;
    std::optional<DiarizerModelFiles> diarizerModels;
};

// What a job's export buttons write.
enum class JobExport { subtitles, text };

// What the queue asks of the application around it. Main thread.
struct FileQueueHost {
    std::function<FileJobSettings()> settings;
    // Starts downloading missing speaker-separation models, without a toast.
    std::function<void()> ensureDiarizationModels;
    // Shows the files screen.
    std::function<void()> showFiles;
    // Opens the open dialog for audio and video files, several at once; the
    // answer gets the chosen paths (none when cancelled). None: chooseFiles
    // does nothing.
    std::function<void(std::function<void(const QStringList&)> answer)> chooseFiles;
    // Opening a job's record; exporting it as subtitles or as plain text
    // (the export's dialog and toasts).
    std::function<void(const TranscriptRecord&)> openRecord;
    std::function<void(const TranscriptRecord&, JobExport)> exportRecord;
};

class FileQueue : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(qint64 pendingJobCount READ pendingJobCount NOTIFY pendingJobCountChanged)
    // Whether a finished job posts a desktop notification (not saved).
    Q_PROPERTY(bool notifyDone READ notifyDone WRITE setNotifyDone NOTIFY notifyDoneChanged)
    // Failed jobs that hold a transcript their record could not keep: gone
    // when the program quits unless saved, copied or exported.
    Q_PROPERTY(int unsavedCount READ unsavedCount NOTIFY jobsChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        NameRole,
        MetaRole,
        StatusRole, // "working", "queued", "done" or "failed"
        ProgressRole, // percent, for working jobs
        RecordIdRole, // upper-case UUID text of the record made, or empty
        RecordDeletedRole, // the record made was deleted since
        FailureRole, // why a failed job failed, in the interface language; empty when not known
        UnsavedRole, // a failed job that holds a transcript its record could not keep
    };
    Q_ENUM(Role)

    // `context`: the texts, the toasts and the clock; `records`: where a
    // job's record is saved (listed once written), it outlives the queue;
    // `engines` makes a job's recognizer (makeFileRecognizer in the program);
    // `notifier` posts the done notification; `diarizers` keeps the diarizer
    // shared with the rest of the application.
    FileQueue(FileQueueHost host, FeatureContext context, RecordWritePort& records, RecognizerMaker engines,
              std::shared_ptr<DoneNotifier> notifier, std::shared_ptr<DiarizerFactory> diarizers,
              QObject* parent = nullptr);
    // Stops the running job; its work winds down in the background.
    ~FileQueue() override;

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] int count() const { return static_cast<int>(jobs_.size()); }
    [[nodiscard]] const std::vector<FileJob>& jobs() const { return jobs_; }
    // Replaces the whole list (tests, previews); a running job keeps running.
    void setJobs(std::vector<FileJob> jobs);
    // Jobs that are working (queued, done and failed ones are not counted).
    [[nodiscard]] qint64 pendingJobCount() const;
    [[nodiscard]] const std::optional<QString>& runningJobId() const { return runningJobId_; }
    [[nodiscard]] std::optional<FileJob> job(const QString& id) const;

    // Queues the audio and video files among `files`; the others are left
    // out, with a toast that names them.
    Q_INVOKABLE void addFiles(const QList<QUrl>& files);
    // The open dialog (see the host's chooseFiles); the chosen files are added.
    Q_INVOKABLE void chooseFiles();
    // One queued job per file, in order, whatever its type; then the files
    // screen, a toast with the count and the queue starts. An empty list
    // does nothing.
    void enqueue(const QList<QUrl>& files);
    // Starts the first queued job unless one runs.
    void processNextJob();
    // Removes the job whatever its state; a running one is stopped and the
    // next queued job starts at once. Toast with the job's name, unless its
    // transcript was deleted since (such a row is only put away).
    Q_INVOKABLE void cancelJob(const QString& id);
    // The record `recordId` was deleted: the jobs that made it say so.
    void markRecordDeleted(const QUuid& recordId);
    // A job whose record could not be saved: tries again. Saved, the job is
    // done as if it had been the first time; otherwise it keeps its text and
    // says why, and the save-failure toast shows.
    Q_INVOKABLE void saveAgain(const QString& id);
    // Writes work again: every job whose record could not be saved tries
    // again, without a word unless it is saved.
    void saveAgainQuietly();
    // Test seam: how often a failed save is tried again while it waits
    // (unsavedRetryEveryMs in the program).
    void setRetryInterval(std::chrono::milliseconds every) { retryTimer_.setInterval(every); }
    [[nodiscard]] int unsavedCount() const;
    // Why the disk did not take their records, each cause once (a folder
    // that is not used is none of them).
    [[nodiscard]] std::vector<nerova::DiskCause> unsavedCauses() const;
    // The first job holding such a transcript (none: there is none).
    [[nodiscard]] std::optional<QString> firstUnsavedJob() const;
    // The rows' buttons, by job id; an unknown job, or one without a
    // transcript, does nothing. Exports write the job's record, or the
    // transcript its record could not keep.
    Q_INVOKABLE void openJobRecord(const QString& id);
    Q_INVOKABLE void exportJobSRT(const QString& id);
    Q_INVOKABLE void exportJobTXT(const QString& id);
    // Copies the job's transcript (its record's, or the one its record
    // could not keep) as one text, with a toast.
    Q_INVOKABLE void copyJobText(const QString& id);
    [[nodiscard]] bool notifyDone() const { return notifyDone_; }
    void setNotifyDone(bool on);
    // The interface language changed: the rows' failure lines are worded anew.
    void refreshTexts();

    // The feeder's pause per second of audio for engines that want a pace
    // (tests shorten it).
    void setFeedPause(std::chrono::milliseconds pause) { feedPause_ = pause; }

signals:
    void countChanged();
    void pendingJobCountChanged();
    // Any change of the list or of a job.
    void jobsChanged();
    void notifyDoneChanged();

private:
    // What a job's work sends back: progress, then its outcome.
    struct JobEvent {
        std::optional<double> progress;
        std::optional<FileJobOutcome> outcome;
    };
    struct Run;
    // Sets up and starts the work of the job at `row`; false when the job
    // already ended (failed) on the main thread.
    bool startJob(std::size_t row);
    void handle(const QString& jobId, const QString& modelName, JobEvent&& event);
    void ended(const QString& jobId, const std::exception_ptr& error);
    void complete(const QString& jobId, FileJobOutcome outcome, const QString& modelName);
    [[nodiscard]] std::optional<std::size_t> rowOf(const QString& id) const;
    void setStatus(const QString& id, JobStatus status, std::optional<QUuid> recordId = std::nullopt);
    // Fails the job with the recognizer's error, also told in a toast.
    void failWithEngineError(const QString& jobId, const QString& name, nerova::ErrorInfo failure);
    // Fails the job, keeping why (and the transcript its record could not keep).
    void fail(const QString& id, std::optional<JobFailure> failure,
              std::shared_ptr<const TranscriptRecord> unsaved = nullptr);
    // Saves a finished job's record; the job is done once it is written.
    // `quiet`: a failure is not told again.
    void finish(const QString& id, const TranscriptRecord& record, bool quiet = false);
    void saved(const QString& id, const TranscriptRecord& record, std::error_code error, bool quiet);
    // The job's record, or the transcript its record could not keep.
    [[nodiscard]] std::optional<TranscriptRecord> jobTranscript(const QString& id) const;
    [[nodiscard]] QString failureText(const FileJob& job) const;
    void announce(qint64 pendingBefore, int countBefore);
    void exportJob(const QString& id, JobExport format);

    FileQueueHost host_;
    FeatureContext context_;
    RecordWritePort& records_;
    // Jobs whose record is being written (a second save waits for the first).
    QSet<QString> saving_;
    // The recognizer for a job: the last job's when it was made for the same
    // request (its model stays loaded), else a new one. Let go once nothing
    // is queued or running.
    RecognizerCache engines_;
    std::shared_ptr<DoneNotifier> notifier_;
    std::shared_ptr<DiarizerFactory> diarizers_;
    std::vector<FileJob> jobs_;
    std::optional<QString> runningJobId_;
    EngineBridge<JobEvent> bridge_;
    // The end of the last job's work, which the next job's work waits for.
    std::shared_ptr<Run> lastRun_;
    std::chrono::milliseconds feedPause_ = lodra::feedPause;
    bool notifyDone_ = false;
    // While a job holds a transcript its record could not keep: saved again
    // every few seconds (nothing else may tell that the disk has room again).
    QTimer retryTimer_;
};

} // namespace lodra
