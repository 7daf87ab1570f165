#pragma once
// The loaded records and what the screens do with them: the list model and
// its filtered views (the sidebar's recents, the history, the dictation
// history), the search texts, origin filter and date range, and saving and
// deleting records on disk, and the actions on single records. Main thread
// only (loading in the background hops back with its result).
#include "Lodra/records/record_actions.h"
#include "Lodra/records/record_filter_model.h"
#include "Lodra/records/record_list_model.h"
#include "Lodra/records/record_store.h"

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <filesystem>
#include <system_error>
#include <optional>

namespace lodra {

class RecordLibrary : public QObject {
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

public:
    // `recordsFolder`: where the record files live; `recordingsFolder`: the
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
    [[nodiscard]] std::optional<TranscriptRecord> recordById(const QUuid& id) const;
    // Saves `record` and puts it at the front, replacing one of the same id.
    // A record that could not be saved stays listed for this session (its
    // text can still be copied or exported); the failure is returned.
    std::error_code insert(const TranscriptRecord& record);
    // A record that has no file yet: saved as a new file, then listed; one
    // that could not be saved is not listed, and a file of its name that is
    // there already stays as it is (std::errc::file_exists).
    std::error_code saveNew(const TranscriptRecord& record);
    // Saves a changed record and puts it back in its row; one no longer
    // listed (deleted meanwhile) is neither saved nor listed again
    // (ENOENT). A failed save keeps the change listed, as insert does.
    std::error_code update(const TranscriptRecord& record);
    // Deletes the record's file and its kept recording (only a bare file name
    // inside the recordings folder) and its row. A record whose file stays
    // would come back at the next start: it stays listed, with its
    // recording, and the failure is returned.
    std::error_code remove(const TranscriptRecord& record);
    // Deletes every dictation made before `cutoff`; returns how many. Those
    // whose files could not be removed stay listed.
    int pruneDictationsBefore(const QDateTime& cutoff);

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

private:
    void adopt(std::vector<StoredRecordPtr> loaded);
    void recordsChanged();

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

    QString historySearch_;
    std::optional<RecordOrigin> historyFilter_;
    QString dictationSearch_;
    std::optional<DateRange> dictationDateRange_;
    int transcriptCount_ = 0;
    struct Days {
        QList<QDate> days;
        QVariantList value;
    };
    mutable std::optional<Days> dictationDays_; // worked out on first read after a change
    const Days& days() const;
};

} // namespace lodra
