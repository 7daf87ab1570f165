#pragma once
// What the screens do with single records: the record the transcript view
// shows, the two-step delete, copying, and TXT/SRT export. Main thread only.
#include "Lodra/core/refused_folder.h"
#include "Lodra/records/record_write_port.h"
#include "Lodra/records/transcript_record.h"
#include "Lodra/records/transcript_segment_model.h"
#include "Nerova/core/disk_trouble.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>

namespace lodra {

struct L10n;
class RecordLibrary;

// What the actions need of the application. Any of them may be empty: the
// action then does without (no navigation, no toast, nothing chosen).
struct RecordActionsHost {
    // Remembers where to go back to and shows the transcript view.
    std::function<void()> showDetail;
    // The shown record was deleted: back to where it was opened from, if
    // the transcript view shows it.
    std::function<void()> leaveDetail;
    // Where exports are proposed (created when missing before the dialog).
    std::function<QString()> outputDir;
    // The save dialog for an export of `fileName` in `folder`; answers once,
    // with the chosen path or nothing.
    std::function<void(const QString& folder, const QString& fileName,
                       std::function<void(std::optional<QString> path)> answer)>
        chooseSaveFile;
    // A record is gone from disk: what else keeps its id lets it go.
    std::function<void(const QUuid& id)> recordDeleted;
    std::function<void(const QString& text)> toast;
    // The interface texts (English when empty).
    std::function<const L10n&()> strings;
};

enum class ExportFormat { txt, srt };

class RecordActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application")
    // The record the transcript view shows, without its segments (those are
    // selectedSegments) but with its summary line; rows compare
    // selectedRecordId.
    Q_PROPERTY(QVariant selectedRecord READ selectedRecordValue NOTIFY selectedRecordChanged)
    Q_PROPERTY(QString selectedRecordId READ selectedRecordId NOTIFY selectedRecordChanged)
    Q_PROPERTY(lodra::TranscriptSegmentModel* selectedSegments READ selectedSegments CONSTANT)
    // The record a delete confirmation asks about.
    Q_PROPERTY(QVariant pendingDelete READ pendingDeleteValue NOTIFY pendingDeleteChanged)

public:
    RecordActions(RecordLibrary& library, RecordActionsHost host, QObject* parent = nullptr);

    // ---- the shown record ----
    [[nodiscard]] const std::optional<TranscriptRecord>& selectedRecord() const { return selectedRecord_; }
    [[nodiscard]] QVariant selectedRecordValue() const { return selectedRecordValue_; }
    [[nodiscard]] QString selectedRecordId() const;
    [[nodiscard]] TranscriptSegmentModel* selectedSegments() { return &segments_; }
    void openRecord(const TranscriptRecord& record);
    Q_INVOKABLE void openRecordById(const QString& recordId);

    // ---- what the library tells of its saves ----
    // A record was listed or changed: the transcript view follows it when
    // it shows that record.
    void recordListed(const TranscriptRecord& record);
    // A listed record could not be written: the user is told why (the
    // records folder that is not used, `refused`, by name; else the disk,
    // by its `cause`) and what becomes of the record by its listing: lost at
    // quit unless saved (evenIfUnwritten), kept and saved later
    // (keptUntilWritten), or nothing more (ifStillListed: the record itself
    // is on disk).
    void tellSaveFailed(const std::optional<RefusedFolder>& refused, RecordListing listing,
                        nerova::DiskCause cause = nerova::DiskCause::other) const;
    // `count` records that could not be written before are on disk now.
    void tellSavedLate(int count) const;
    // A record was marked unsaved or is on disk again: the shown one says so.
    void unsavedChanged(const QUuid& id);

    // ---- deleting, in two steps ----
    [[nodiscard]] const std::optional<TranscriptRecord>& pendingDelete() const { return pendingDelete_; }
    void setPendingDelete(std::optional<TranscriptRecord> record);
    [[nodiscard]] QVariant pendingDeleteValue() const;
    // By record id (the UUID text), for the screens' delete controls.
    Q_INVOKABLE void requestDelete(const QString& recordId);
    Q_INVOKABLE void cancelDelete() { setPendingDelete(std::nullopt); }
    // Deletes the record in pendingDelete: its file, its kept recording,
    // then (once the file is gone) its place in the list and, when shown,
    // the transcript view.
    Q_INVOKABLE void deleteRecord();

    // The page's and the rows' "save again" of a record that is not on
    // disk, by record id.
    Q_INVOKABLE void saveAgainById(const QString& recordId);

    // ---- copying and export ----
    void copyRecordText(const TranscriptRecord& record);
    Q_INVOKABLE void copyRecordTextById(const QString& recordId);
    Q_INVOKABLE void copyAll();
    Q_INVOKABLE void exportTXT();
    Q_INVOKABLE void exportSRT();
    // Save dialog in the output folder (created when missing); a written file
    // is toasted, a failed write too, a cancelled dialog shows nothing.
    void exportRecord(const TranscriptRecord& record, ExportFormat format);
    [[nodiscard]] QString exportText(const TranscriptRecord& record) const;
    [[nodiscard]] QString srtText(const TranscriptRecord& record) const;
    [[nodiscard]] QString recordSummaryLine(const TranscriptRecord& record) const;

    // ---- audio ----
    // The audio `record` plays: its kept recording, else its source file.
    [[nodiscard]] std::optional<std::filesystem::path> audioFileURL(const TranscriptRecord& record) const;
    // By record id, for QML: a file URL, or an empty one.
    Q_INVOKABLE QUrl audioFileURLById(const QString& recordId) const;

    // The language changed: the shown record's labels and summary.
    void refreshTexts();

signals:
    void selectedRecordChanged();
    void pendingDeleteChanged();

private:
    void setSelectedRecord(std::optional<TranscriptRecord> record);
    [[nodiscard]] const L10n& strings() const;
    void toast(const QString& text) const;
    // A record for QML, without its segments; the shown one with its summary.
    [[nodiscard]] QVariantMap recordValue(const TranscriptRecord& record, bool withSummary) const;

    RecordLibrary& library_;
    RecordActionsHost host_;
    std::optional<TranscriptRecord> selectedRecord_;
    QVariant selectedRecordValue_;
    TranscriptSegmentModel segments_;
    std::optional<TranscriptRecord> pendingDelete_;
};

} // namespace lodra
