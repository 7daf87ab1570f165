#include "Lodra/records/record_actions.h"

#include "Lodra/core/atomic_file.h"
#include "Lodra/core/l10n.h"
#include "Lodra/records/record_audio.h"
#include "Lodra/records/record_library.h"
#include "Lodra/records/record_queries.h"
#include "Lodra/records/transcript_export.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPointer>

Q_DECLARE_LOGGING_CATEGORY(lcRecords)

namespace lodra {

RecordActions::RecordActions(RecordLibrary& library, RecordActionsHost host, QObject* parent)
    : QObject(parent)
    , library_(library)
    , host_(std::move(host))
{
}

const L10n& RecordActions::strings() const
{
    return host_.strings ? host_.strings() : L10n::en();
}

void RecordActions::toast(const QString& text) const
{
    if (host_.toast)
        host_.toast(text);
}

// ---- the shown record ----

void RecordActions::setSelectedRecord(std::optional<TranscriptRecord> record)
{
    if (record == selectedRecord_)
        return;
    selectedRecord_ = std::move(record);
    // Built once here: the transcript view reads it, the sidebar rows only
    // compare selectedRecordId.
    selectedRecordValue_ = selectedRecord_ ? QVariant(recordValue(*selectedRecord_, true)) : QVariant();
    segments_.setRecord(selectedRecord_);
    emit selectedRecordChanged();
}

QString RecordActions::selectedRecordId() const
{
    return selectedRecord_ ? selectedRecord_->id.toString(QUuid::WithoutBraces).toUpper() : QString();
}

void RecordActions::openRecord(const TranscriptRecord& record)
{
    setSelectedRecord(record);
    if (host_.showDetail)
        host_.showDetail();
}

void RecordActions::openRecordById(const QString& recordId)
{
    if (auto record = library_.recordById(QUuid(recordId)))
        openRecord(*record);
}

void RecordActions::refreshTexts()
{
    selectedRecordValue_ = selectedRecord_ ? QVariant(recordValue(*selectedRecord_, true)) : QVariant();
    emit selectedRecordChanged();
}

// ---- saves ----

void RecordActions::recordListed(const TranscriptRecord& record)
{
    if (selectedRecord_ && selectedRecord_->id == record.id)
        setSelectedRecord(record);
}

void RecordActions::tellSaveFailed(const std::optional<RefusedFolder>& refused, RecordListing listing,
                                   nerova::DiskCause cause) const
{
    const L10n& t = strings();
    const QString why = refused ? t.toastSaveRefused(*refused) : t.saveFailed(cause);
    switch (listing) {
    case RecordListing::evenIfUnwritten: toast(why + (refused ? t.saveRefusedLost : t.saveFailedLost)); return;
    case RecordListing::keptUntilWritten: toast(why + (refused ? t.saveRefusedKept : t.saveFailedKept)); return;
    case RecordListing::onceWritten:
    case RecordListing::ifStillListed: break;
    }
    toast(why);
}

void RecordActions::tellSavedLate(int count) const
{
    toast(strings().toastSavedLate(count));
}

void RecordActions::unsavedChanged(const QUuid& id)
{
    if (selectedRecord_ && selectedRecord_->id == id)
        refreshTexts();
}

void RecordActions::saveAgainById(const QString& recordId)
{
    library_.saveAgain(QUuid(recordId));
}

// ---- deleting ----

void RecordActions::setPendingDelete(std::optional<TranscriptRecord> record)
{
    if (record == pendingDelete_)
        return;
    pendingDelete_ = std::move(record);
    emit pendingDeleteChanged();
}

QVariant RecordActions::pendingDeleteValue() const
{
    return pendingDelete_ ? QVariant(recordValue(*pendingDelete_, false)) : QVariant();
}

void RecordActions::requestDelete(const QString& recordId)
{
    if (auto record = library_.recordById(QUuid(recordId)))
        setPendingDelete(record);
}

void RecordActions::deleteRecord()
{
    if (!pendingDelete_)
        return;
    // The record as it is now: a recording attached since the delete was
    // asked for goes with it.
    const TranscriptRecord record = library_.recordById(pendingDelete_->id).value_or(*pendingDelete_);
    setPendingDelete(std::nullopt);
    library_.remove(record, [self = QPointer<RecordActions>(this), id = record.id](std::error_code error) {
        if (!self)
            return;
        // A record whose file stays would come back at the next start: it
        // stays listed, with its recording, and the user is told.
        if (error) {
            const auto refused = isUnusedFolder(error) ? self->library_.unusedFolder() : std::nullopt;
            self->toast(refused ? self->strings().toastDeleteRefused(*refused) : self->strings().toastDeleteFailed);
            return;
        }
        if (self->host_.recordDeleted)
            self->host_.recordDeleted(id);
        if (self->selectedRecord_ && self->selectedRecord_->id == id) {
            self->setSelectedRecord(std::nullopt);
            if (self->host_.leaveDetail)
                self->host_.leaveDetail();
        }
    });
}

// ---- copying and export ----

void RecordActions::copyRecordText(const TranscriptRecord& record)
{
    QGuiApplication::clipboard()->setText(joinedSegmentText(record));
    toast(strings().toastCopied);
}

void RecordActions::copyRecordTextById(const QString& recordId)
{
    if (auto record = library_.recordById(QUuid(recordId)))
        copyRecordText(*record);
}

void RecordActions::copyAll()
{
    if (!selectedRecord_)
        return;
    QGuiApplication::clipboard()->setText(exportText(*selectedRecord_));
    toast(strings().toastCopied);
}

void RecordActions::exportTXT()
{
    if (selectedRecord_)
        exportRecord(*selectedRecord_, ExportFormat::txt);
}

void RecordActions::exportSRT()
{
    if (selectedRecord_)
        exportRecord(*selectedRecord_, ExportFormat::srt);
}

void RecordActions::exportRecord(const TranscriptRecord& record, ExportFormat format)
{
    const bool srt = format == ExportFormat::srt;
    const QString fileName = proposedExportName(record.title, srt ? QStringLiteral(".srt") : QStringLiteral(".txt"));
    const QString contents = srt ? srtText(record) : exportText(record);
    const QString folder = host_.outputDir ? host_.outputDir() : QString();
    if (!folder.isEmpty())
        createPrivateFolders(folder.toStdString()); // a failure is left to the dialog and the write
    if (!host_.chooseSaveFile)
        return;
    host_.chooseSaveFile(folder, fileName, [self = QPointer<RecordActions>(this), contents, srt](std::optional<QString> path) {
        if (!self || !path || path->isEmpty())
            return;
        const std::error_code error = writeExportFile(std::filesystem::path(path->toStdString()), contents);
        if (error) {
            qCWarning(lcRecords) << "[export] could not write" << *path << QString::fromStdString(error.message());
            // Told by the disk's cause where it has one; a folder that is
            // gone, say, is the save location to check.
            const auto cause = nerova::diskCauseOf(error);
            self->toast(cause && *cause != nerova::DiskCause::other ? self->strings().exportFailed(*cause)
                                                                    : self->strings().toastExportFailed);
            return;
        }
        self->toast(srt ? self->strings().toastSrt : self->strings().toastTxt);
    });
}

QString RecordActions::exportText(const TranscriptRecord& record) const
{
    return lodra::exportText(record, library_.labels().texts());
}

QString RecordActions::srtText(const TranscriptRecord& record) const
{
    return lodra::srtText(record, library_.labels().texts());
}

QString RecordActions::recordSummaryLine(const TranscriptRecord& record) const
{
    return lodra::recordSummaryLine(record, library_.labels().texts(), library_.labels().calendar());
}

// ---- audio ----

std::optional<std::filesystem::path> RecordActions::audioFileURL(const TranscriptRecord& record) const
{
    return recordAudioPath(library_.recordingsFolder(), record);
}

QUrl RecordActions::audioFileURLById(const QString& recordId) const
{
    const auto record = library_.recordById(QUuid::fromString(recordId));
    if (!record)
        return {};
    const auto path = audioFileURL(*record);
    return path ? QUrl::fromLocalFile(QString::fromStdString(path->string())) : QUrl();
}

// ---- QML values ----

QVariantMap RecordActions::recordValue(const TranscriptRecord& record, bool withSummary) const
{
    const RecordTexts texts = library_.labels().texts();
    const CalendarContext calendar = library_.labels().calendar();
    QVariantMap map{{QStringLiteral("id"), record.id.toString(QUuid::WithoutBraces).toUpper()},
                    {QStringLiteral("title"), record.title},
                    {QStringLiteral("date"), record.date},
                    {QStringLiteral("duration"), QVariant::fromValue<qint64>(record.duration)},
                    {QStringLiteral("modelName"), record.modelName},
                    {QStringLiteral("origin"), record.origin ? recordOriginText(*record.origin) : QString()},
                    {QStringLiteral("audioFile"), record.audioFile.value_or(QString())},
                    {QStringLiteral("timeLabel"), lodra::timeLabel(record.date, texts, calendar)}};
    if (withSummary)
        map.insert(QStringLiteral("summary"), lodra::recordSummaryLine(record, texts, calendar));
    // Not on disk as shown: the page says so, and whether it is kept.
    map.insert(QStringLiteral("unsaved"), library_.isUnsaved(record.id));
    map.insert(QStringLiteral("unsavedKept"), library_.isKeptUntilWritten(record.id));
    // Why, by the disk's cause ("" when a folder that is not used refused it:
    // the screens name that folder on their own).
    const auto cause = library_.unsavedCause(record.id);
    map.insert(QStringLiteral("unsavedWhy"), cause ? strings().unsavedWhy(*cause) : QString());
    return map;
}

} // namespace lodra
