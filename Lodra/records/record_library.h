#pragma once
// The loaded records and what the screens do with them: the list model and
// its filtered views (the sidebar's recents, the history, the dictation
// history), the search texts, origin filter and date range, saving and
// deleting records on disk (the record write port), and the actions on
// single records. Main thread only: loading runs on a worker and writing on
// the library's own writer thread, each hopping back with its result.
#include "Lodra/core/serial_worker.h"
#include "Lodra/records/record_actions.h"
#include "Lodra/records/record_filter_model.h"
#include "Lodra/records/record_list_model.h"
#include "Lodra/records/record_store.h"
#include "Lodra/records/record_write_port.h"
#include "Nerova/core/disk_trouble.h"
#include "Nerova/core/durable_tail.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>
#include <optional>
#include <vector>

namespace lodra {

class RecordLibrary : public QObject, public RecordWritePort {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application")
    // Every record, newest first.
    Q_PROPERTY(lodra::RecordListModel* all READ all CONSTANT)
    // The sidebar: the ten newest transcripts (dictations excluded).
    Q_PROPERTY(lodra::RecordFilterModel* recent READ recent CONSTANT)
    // The history screen: transcripts by historyFilter and historySearch.
    Q_PROPERTY(lodra::RecordFilterModel* history READ history CONSTANT)
    // The dictation history: dictations by dictationDateRange and
    // dictationSearch; its "dayLabel" role is the section of each row.
    Q_PROPERTY(lodra::RecordFilterModel* dictation READ dictation CONSTANT)
    Q_PROPERTY(int transcriptCount READ transcriptCount NOTIFY transcriptCountChanged)
    // Days with dictations (the range calendar marks them), ascending.
    Q_PROPERTY(QVariantList dictationDays READ dictationDaysValue NOTIFY dictationDaysChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
    // The record the transcript view shows, deleting, copying, exporting.
    Q_PROPERTY(lodra::RecordActions* actions READ actions CONSTANT)
    Q_PROPERTY(QString historySearch READ historySearch WRITE setHistorySearch NOTIFY historySearchChanged)
    // "" (every origin), or the origin's name ("live", "file", "dictation").
    Q_PROPERTY(QString historyFilter READ historyFilterName WRITE setHistoryFilterName NOTIFY historyFilterChanged)
    Q_PROPERTY(QString dictationSearch READ dictationSearch WRITE setDictationSearch NOTIFY dictationSearchChanged)
    // {start, end} (end: the last moment inside), or nothing.
    Q_PROPERTY(QVariant dictationDateRange READ dictationDateRangeValue NOTIFY dictationDateRangeChanged)
    // Saves and deletes asked for whose outcome has not come back yet.
    Q_PROPERTY(int pendingWrites READ pendingWrites NOTIFY pendingWritesChanged)
    // The folder the records are neither read from nor saved in (the
    // records folder, or the data folder it lies in), while it is so; "" while
    // they are. The screens say so where they show the history.
    Q_PROPERTY(QString unusedFolder READ unusedFolderPath NOTIFY unusedFolderChanged)
    // Listed records that are not on disk as listed: their last write
    // failed (the rows' "unsaved" role says which).
    Q_PROPERTY(int unsavedCount READ unsavedCount NOTIFY unsavedChanged)

public:
    // `recordsFolder`: where the record files live (inside the application's
    // data folder, its parent: neither is used unless it is the user's own;
    // see RecordStore); `recordingsFolder`: the
    // kept recordings ("Audio"). `labels`: the texts and clock of the labels.
    // `host`: what the actions need of the application (none: they neither
    // navigate, nor toast, nor ask where to export).
    RecordLibrary(std::filesystem::path recordsFolder, std::filesystem::path recordingsFolder,
                  RecordListModel::Labels labels, RecordActionsHost host = {}, QObject* parent = nullptr);

    // Reads every record now, on this thread.
    void loadNow();
    // Reads and packs every record on a worker; the rows appear when it is
    // done (`loaded`). Records inserted or deleted meanwhile stay so.
    void loadInBackground();
    [[nodiscard]] bool loaded() const { return loaded_; }

    [[nodiscard]] RecordListModel* all() { return &all_; }
    [[nodiscard]] RecordActions* actions() const { return actions_; }
    // The texts and clock every label of a record is drawn with.
    [[nodiscard]] const RecordListModel::Labels& labels() const { return labels_; }
    // Where the kept recordings live ("Audio").
    [[nodiscard]] const std::filesystem::path& recordingsFolder() const { return recordingsFolder_; }
    [[nodiscard]] RecordFilterModel* recent() { return &recent_; }
    [[nodiscard]] RecordFilterModel* history() { return &history_; }
    [[nodiscard]] RecordFilterModel* dictation() { return &dictation_; }

    // Every record in its full form, newest first (expands them all: for
    // tests and rare whole-list work).
    [[nodiscard]] QList<TranscriptRecord> records() const;
    [[nodiscard]] int count() const { return all_.count(); }
    [[nodiscard]] std::optional<TranscriptRecord> recordById(const QUuid& id) const override;

    // ---- a records folder that is not used ----
    [[nodiscard]] std::optional<RefusedFolder> unusedFolder() const override { return unusedFolder_; }
    [[nodiscard]] QString unusedFolderPath() const;
    // Found at start-up (the store refuses it on its own whatever is said
    // here; this is what the screens and the words go by). A refused write
    // sets it too.
    void setUnusedFolder(std::optional<RefusedFolder> folder);
    // The screens' "how to fix it": asks the application to explain.
    Q_INVOKABLE void explainUnusedFolder() { emit unusedFolderExplanationAsked(); }

    // ---- the record write port ----
    // Each write runs on the library's writer thread, after every write and
    // delete asked for before it; the rows change as the rule says.
    void save(const TranscriptRecord& record, RecordListing listing, Done done = {}) override;
    void remove(const TranscriptRecord& record, Done done = {}) override;
    // Dictations whose files could not be removed stay listed.
    void removeDictationsBefore(const QDateTime& cutoff) override;
    // What else a record may leave that would bring it back at a later
    // start (a live session's journal and recording, written by other
    // threads): `forget` runs on the main thread as the delete is asked
    // for, and stops their writers; `remove` runs on the writer thread
    // before the record's own file goes, and a failure fails the delete.
    struct Leftovers {
        std::function<void(const QUuid& id)> forget;
        std::function<std::error_code(const QUuid& id)> remove;
    };
    void setLeftovers(Leftovers leftovers) { leftovers_ = std::move(leftovers); }
    [[nodiscard]] int pendingWrites() const { return writer_.pending(); }

    // ---- records listed but not on disk ----
    [[nodiscard]] bool isUnsaved(const QUuid& id) const { return unsaved_.contains(id); }
    // Something else keeps it on disk until it is written (a live
    // session's journal): a later launch saves it.
    [[nodiscard]] bool isKeptUntilWritten(const QUuid& id) const;
    [[nodiscard]] int unsavedCount() const { return static_cast<int>(unsaved_.size()); }
    // Of them, those gone once the program quits (nothing else keeps them).
    [[nodiscard]] int lostAtQuit() const;
    // The newest of them (of those lost at quit when `lostOnly`).
    [[nodiscard]] std::optional<QUuid> newestUnsaved(bool lostOnly) const;
    // Why the disk did not take the last write of `id` (nullopt: it is not
    // unsaved, or a folder that is not used refused it).
    [[nodiscard]] std::optional<nerova::DiskCause> unsavedCause(const QUuid& id) const;
    // The causes of them (of those lost at quit when `lostOnly`), each once.
    [[nodiscard]] std::vector<nerova::DiskCause> unsavedCauses(bool lostOnly) const;
    // The user's "save again": the record as listed is written again, and
    // the user told how it went.
    void saveAgain(const QUuid& id);
    // Also tried every unsavedRetryEveryMs while any is unsaved, without a
    // word unless one lands.
    void retryUnsaved() override;
    void whenWritten(const QUuid& id, std::function<void()> then) override;
    // When the application quits, after its event loop ended: the records
    // that could not be written are tried once more, and the writes still
    // queued are waited for, at most `timeoutMs`, with the event loop
    // running (their outcomes are handed back meanwhile). Returns whether
    // every write came back.
    bool settleBeforeQuit(int timeoutMs);
    // Test seam: how often unsaved records are written again while they
    // wait (unsavedRetryEveryMs in the program).
    void setRetryInterval(std::chrono::milliseconds every) { retryTimer_.setInterval(every); }
    // Test seam: runs on the writer thread before each save or delete.
    void setBeforeWrite(std::function<void()> hook) { beforeWrite_ = std::make_shared<std::function<void()>>(std::move(hook)); }
    // Test seam: asked on the writer thread before each save (DiskCall::write);
    // an errno makes the save fail with it, the file untouched.
    void setWriteFaults(nerova::DiskFaults faults) { writeFaults_ = std::make_shared<nerova::DiskFaults>(std::move(faults)); }

    // Creates the application folder and its record and recording folders
    // private to the user (0700; made so when an earlier version left them
    // open) and removes the temporary files of saves a crash or a kill cut
    // off. At start-up, before anything is written in them.
    void prepareFolders();

    // ---- the screens' search state ----
    [[nodiscard]] QString historySearch() const { return historySearch_; }
    void setHistorySearch(const QString& text);
    [[nodiscard]] std::optional<RecordOrigin> historyFilter() const { return historyFilter_; }
    void setHistoryFilter(std::optional<RecordOrigin> origin);
    [[nodiscard]] QString historyFilterName() const;
    // An unknown name shows every origin.
    void setHistoryFilterName(const QString& name);
    [[nodiscard]] QString dictationSearch() const { return dictationSearch_; }
    void setDictationSearch(const QString& text);
    [[nodiscard]] const std::optional<DateRange>& dictationDateRange() const { return dictationDateRange_; }
    void setDictationDateRange(std::optional<DateRange> range);
    // Whole days from the earlier date's day to the later date's day.
    Q_INVOKABLE void setDictationDateRange(const QDateTime& a, const QDateTime& b);
    Q_INVOKABLE void clearDictationDateRange() { setDictationDateRange(std::nullopt); }
    [[nodiscard]] QVariant dictationDateRangeValue() const;

    // ---- labels ----
    Q_INVOKABLE [[nodiscard]] QString timeLabel(const QDateTime& date) const;
    Q_INVOKABLE [[nodiscard]] QString dayLabel(const QDateTime& date) const;
    // The labels' clock (the range calendar's today).
    Q_INVOKABLE [[nodiscard]] QDateTime now() const;

    // The same lists in full form, worked out now (tests, exports).
    [[nodiscard]] QList<TranscriptRecord> transcriptRecords() const;
    [[nodiscard]] QList<TranscriptRecord> dictationRecords() const;
    [[nodiscard]] QList<TranscriptRecord> filteredRecords() const;
    [[nodiscard]] QList<TranscriptRecord> filteredDictationRecords() const;
    [[nodiscard]] QList<QDate> dictationDays() const;
    [[nodiscard]] QVariantList dictationDaysValue() const;
    [[nodiscard]] int transcriptCount() const { return transcriptCount_; }

    // The language or the day changed: labels are redrawn.
    void refreshLabels();

signals:
    void transcriptCountChanged();
    void dictationDaysChanged();
    void loadedChanged();
    void historySearchChanged();
    void historyFilterChanged();
    void dictationSearchChanged();
    void dictationDateRangeChanged();
    void pendingWritesChanged();
    void unusedFolderChanged();
    void unusedFolderExplanationAsked();
    void unsavedChanged();
    // Writes work again (a write succeeded after one failed, or a journal
    // is on the disk again): what else waits to be saved may try again.
    void writesWorkAgain();

private:
    void adopt(std::vector<StoredRecordPtr> loaded);
    void recordsChanged();
    // Lists `record` first (replacing a row of its id).
    void list(const TranscriptRecord& record);
    // Queues the write of `record` (over its file, or as a new file), then
    // `then` with the outcome on the main thread. A write refused because
    // the folder is not used sets unusedFolder first.
    void write(const TranscriptRecord& record, bool replace, std::function<void(std::error_code)> then);
    // A listed record's write failed: logged, and the user told.
    void listedWriteFailed(std::error_code error, RecordListing listing);
    // The outcome of the last write asked for of a listed record: unsaved
    // (`kept` as above) or on disk. Whether it was unsaved and is no more.
    bool noteWritten(const QUuid& id, std::error_code error, bool kept);
    // Writes `id` as it is listed now, once (not while a retry of it is
    // under way, nor while it is being deleted); `then` with the outcome
    // and whether it landed after being unsaved. Whether it was queued.
    bool writeAgain(const QUuid& id, std::function<void(std::error_code error, bool landed)> then);
    // Writes every unsaved record again; one toast for those that land.
    void writeUnsavedAgain();
    // The retry timer runs while a record is unsaved.
    void unsavedCountChanged();

    RecordStore store_;
    std::filesystem::path recordingsFolder_;
    RecordListModel::Labels labels_;
    RecordListModel all_;
    RecordFilterModel recent_;
    RecordFilterModel history_;
    RecordFilterModel dictation_;
    RecordActions* actions_ = nullptr; // a child
    bool loaded_ = false;
    bool loading_ = false;
    // Changes made while a background load runs, applied to its result.
    QSet<QUuid> removedWhileLoading_;
    // Records whose delete is queued (by the number of deletes): a change
    // of them is not written again.
    QHash<QUuid, int> deleting_;
    Leftovers leftovers_;
    std::shared_ptr<std::function<void()>> beforeWrite_;
    std::shared_ptr<nerova::DiskFaults> writeFaults_;

    QString historySearch_;
    std::optional<RecordOrigin> historyFilter_;
    QString dictationSearch_;
    std::optional<DateRange> dictationDateRange_;
    int transcriptCount_ = 0;
    std::optional<RefusedFolder> unusedFolder_;
    // The records listed but not on disk, and what waits for each to be.
    struct Unsaved {
        bool kept = false;
        std::error_code why; // the last write's error
        std::vector<std::function<void()>> whenWritten;
    };
    QHash<QUuid, Unsaved> unsaved_;
    QSet<QUuid> writingAgain_;
    QTimer retryTimer_;
    bool lastWriteFailed_ = false;
    struct Days {
        QList<QDate> days;
        QVariantList value;
    };
    mutable std::optional<Days> dictationDays_; // worked out on first read after a change
    const Days& days() const;

    // Last: goes first, so no outcome reaches a library being destroyed.
    SerialWorker writer_{"lodra-records"};
};

} // namespace lodra
