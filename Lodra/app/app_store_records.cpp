// The store's record queries, navigation, deletion and exports.
#include "Lodra/app/app_store.h"
#include "Lodra/live/session_recovery.h"

#include "Lodra/records/elapsed_time.h"
#include "Lodra/records/recording_files.h"
#include "Lodra/records/transcript_export.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcStore)

namespace lodra {
namespace {

const char* viewNames[] = {"live", "files", "dictation", "settings", "detail", "history"};

QVariantMap segmentValue(const TranscriptRecord::Segment& segment)
{
    return {{QStringLiteral("time"), segment.time},
            {QStringLiteral("speaker"), segment.speaker ? QVariant::fromValue<qint64>(*segment.speaker) : QVariant()},
            {QStringLiteral("text"), segment.text}};
}

} // namespace

// ---- navigation ----

void AppStore::setView(AppView view)
{
    if (view == view_)
        return;
    view_ = view;
    emit viewChanged();
    emit currentTitleChanged();
}

QString AppStore::viewName() const
{
    return QString::fromLatin1(viewNames[static_cast<int>(view_)]);
}

void AppStore::setViewName(const QString& name)
{
    for (int i = 0; i < 6; ++i) {
        if (name == QLatin1String(viewNames[i])) {
            setView(static_cast<AppView>(i));
            return;
        }
    }
}

void AppStore::goBack()
{
    setView(previousView_);
}

void AppStore::setSelectedRecord(std::optional<TranscriptRecord> record)
{
    if (record == selectedRecord_)
        return;
    selectedRecord_ = std::move(record);
    // Built once here: the transcript view reads it, the sidebar rows only
    // compare selectedRecordId.
    selectedRecordValue_ = selectedRecord_ ? QVariant(recordValue(*selectedRecord_, true)) : QVariant();
    emit selectedRecordChanged();
    emit currentTitleChanged();
}

QString AppStore::selectedRecordId() const
{
    return selectedRecord_ ? selectedRecord_->id.toString(QUuid::WithoutBraces).toUpper() : QString();
}

std::error_code AppStore::insertRecord(const TranscriptRecord& record)
{
    // A record that could not be saved stays listed for this session (its
    // text can still be copied or exported), and the user is told it will
    // not be there next time.
    const std::error_code error = library_->insert(record);
    if (error)
        showToast(strings().toastSaveFailed);
    if (selectedRecord_ && selectedRecord_->id == record.id)
        setSelectedRecord(record);
    return error;
}

void AppStore::updateRecord(const TranscriptRecord& record)
{
    const std::error_code error = library_->update(record);
    if (error == std::errc::no_such_file_or_directory)
        return;
    if (error)
        showToast(strings().toastSaveFailed);
    if (selectedRecord_ && selectedRecord_->id == record.id)
        setSelectedRecord(record);
}

std::error_code AppStore::saveNewRecord(const TranscriptRecord& record)
{
    if (auto error = library_->saveNew(record))
        return error;
    if (selectedRecord_ && selectedRecord_->id == record.id)
        setSelectedRecord(record);
    return {};
}

std::optional<TranscriptRecord> AppStore::recordById(const QUuid& id) const
{
    return library_->recordById(id);
}

void AppStore::setPendingDelete(std::optional<TranscriptRecord> record)
{
    if (record == pendingDelete_)
        return;
    pendingDelete_ = std::move(record);
    emit pendingDeleteChanged();
}

void AppStore::requestDelete(const QString& recordId)
{
    if (auto record = recordById(QUuid(recordId)))
        setPendingDelete(record);
}

QString AppStore::historyFilterName() const
{
    const auto filter = historyFilter();
    return filter ? recordOriginText(*filter) : QString();
}

void AppStore::setHistoryFilterName(const QString& name)
{
    setHistoryFilter(recordOriginFromText(name));
}

void AppStore::clearDictationDateRange()
{
    library_->setDictationDateRange(std::nullopt);
}

void AppStore::setDictationDateRange(const QDateTime& a, const QDateTime& b)
{
    library_->setDictationDateRange(lodra::dictationDateRange(a, b, calendar()));
}

// ---- queries ----

RecordTexts AppStore::recordTexts() const
{
    const L10n& t = strings();
    RecordTexts texts;
    texts.language = language() == UILanguage::zh ? RecordTexts::Language::zh : RecordTexts::Language::en;
    texts.today = t.today;
    texts.yesterday = t.yesterday;
    texts.durationLabel = [&t](std::int64_t s) { return t.durationLabel(s); };
    texts.charsCount = [&t](std::int64_t n) { return t.charsCount(n); };
    texts.spName = [&t](std::int64_t n) { return t.spName(n); };
    return texts;
}

CalendarContext AppStore::calendar() const
{
    CalendarContext context;
    context.zone = QTimeZone::systemTimeZone();
    context.now = now_();
    return context;
}

QString AppStore::timeLabel(const QDateTime& date) const
{
    return lodra::timeLabel(date, recordTexts(), calendar());
}

QString AppStore::dayLabel(const QDateTime& date) const
{
    return lodra::dayLabel(date, recordTexts(), calendar());
}

QList<TranscriptRecord> AppStore::transcriptRecords() const { return library_->transcriptRecords(); }
QList<TranscriptRecord> AppStore::dictationRecords() const { return library_->dictationRecords(); }
QList<TranscriptRecord> AppStore::filteredRecords() const { return library_->filteredRecords(); }
QList<TranscriptRecord> AppStore::filteredDictationRecords() const { return library_->filteredDictationRecords(); }
QList<QDate> AppStore::dictationDays() const { return library_->dictationDays(); }

QList<DayGroup> AppStore::groupDictationByDay() const
{
    return groupByDay(filteredDictationRecords(), recordTexts(), calendar());
}

void AppStore::copyRecordText(const TranscriptRecord& record)
{
    QGuiApplication::clipboard()->setText(joinedSegmentText(record, recordTexts()));
    showToast(strings().toastCopied);
}

void AppStore::showHistory()
{
    if (view_ != AppView::history)
        previousView_ = view_;
    setView(AppView::history);
}

QString AppStore::currentTitle() const
{
    const L10n& t = strings();
    switch (view_) {
    case AppView::live: return t.navLive;
    case AppView::files: return t.navFiles;
    case AppView::dictation: return t.navDictation;
    case AppView::settings: return t.navSettings;
    case AppView::detail: return selectedRecord_ ? selectedRecord_->title : QString();
    case AppView::history: return t.historyHeader;
    }
    return {};
}

QString AppStore::recordSummaryLine(const TranscriptRecord& record) const
{
    return lodra::recordSummaryLine(record, recordTexts(), calendar());
}

void AppStore::openRecord(const TranscriptRecord& record)
{
    if (view_ != AppView::detail)
        previousView_ = view_;
    setSelectedRecord(record);
    setView(AppView::detail);
}

void AppStore::openRecordById(const QString& recordId)
{
    if (auto record = recordById(QUuid(recordId)))
        openRecord(*record);
}

void AppStore::deleteRecord()
{
    if (!pendingDelete_)
        return;
    // The record as it is now: a recording attached since the delete was
    // asked for goes with it.
    const TranscriptRecord record = recordById(pendingDelete_->id).value_or(*pendingDelete_);
    setPendingDelete(std::nullopt);
    // A record whose file stays would come back at the next start: it stays
    // listed, with its recording, and the user is told.
    if (library_->remove(record)) {
        showToast(strings().toastDeleteFailed);
        return;
    }
    fileQueue_->markRecordDeleted(record.id);
    // What its live session left, if anything, would bring it back at the
    // next start.
    removeSessionFiles(sessionJournalPath(sessionsFolder(), record.id),
                       sessionRecordingPath(sessionsFolder(), record.id));
    if (selectedRecord_ && selectedRecord_->id == record.id) {
        setSelectedRecord(std::nullopt);
        if (view_ == AppView::detail)
            setView(previousView_);
    }
}

void AppStore::handleDictationResult(const QString& text, const std::vector<DictationSegment>& segments, qint64 durationSeconds)
{
    Q_UNUSED(text);
    if (segments.empty())
        return;
    TranscriptRecord record;
    record.id = QUuid::createUuid();
    record.date = now_();
    record.title = strings().dictationFile + QStringLiteral(" \u00B7 ") + timeLabel(record.date);
    record.duration = durationSeconds;
    record.modelName = models_->displayName(liveModelID());
    record.origin = RecordOrigin::dictation;
    for (const auto& segment : segments)
        record.segments.append({segment.time, std::nullopt, segment.text});
    insertRecord(record);
}

// ---- QML views of records ----

QVariant AppStore::pendingDeleteValue() const
{
    return pendingDelete_ ? QVariant(recordValue(*pendingDelete_, false)) : QVariant();
}

void AppStore::copyRecordTextById(const QString& recordId)
{
    if (auto record = recordById(QUuid(recordId)))
        copyRecordText(*record);
}

QString AppStore::recordSummaryLineById(const QString& recordId) const
{
    const auto record = recordById(QUuid(recordId));
    return record ? recordSummaryLine(*record) : QString();
}

QVariantMap AppStore::recordValue(const TranscriptRecord& record, bool withSegments) const
{
    return recordValue(record, withSegments, recordTexts(), calendar());
}

QVariantMap AppStore::recordValue(const TranscriptRecord& record, bool withSegments, const RecordTexts& texts,
                                  const CalendarContext& cal) const
{
    QVariantMap map{{QStringLiteral("id"), record.id.toString(QUuid::WithoutBraces).toUpper()},
            {QStringLiteral("title"), record.title},
            {QStringLiteral("date"), record.date},
            {QStringLiteral("duration"), QVariant::fromValue<qint64>(record.duration)},
            {QStringLiteral("modelName"), record.modelName},
            {QStringLiteral("origin"), record.origin ? recordOriginText(*record.origin) : QString()},
            {QStringLiteral("audioFile"), record.audioFile.value_or(QString())},
            {QStringLiteral("timeLabel"), lodra::timeLabel(record.date, texts, cal)}};
    if (withSegments) {
        QVariantList segments;
        segments.reserve(record.segments.size());
        for (const auto& segment : record.segments)
            segments.append(segmentValue(segment));
        map.insert(QStringLiteral("segments"), segments);
        map.insert(QStringLiteral("summary"), lodra::recordSummaryLine(record, texts, cal));
    }
    return map;
}

// ---- export ----

QString AppStore::exportText(const TranscriptRecord& record) const
{
    return lodra::exportText(record, recordTexts());
}

QString AppStore::srtText(const TranscriptRecord& record) const
{
    return lodra::srtText(record, recordTexts());
}

void AppStore::saveExport(const QString& fileName, const QString& contents, const QString& toastText)
{
    QDir().mkpath(outputDir_); // a failure is left to the dialog and the write
    chooseSaveFile(outputDir_, fileName,
                   [self = QPointer<AppStore>(this), contents, toastText](std::optional<QString> path) {
                       if (!self || !path || path->isEmpty())
                           return;
                       const std::error_code error = writeExportFile(std::filesystem::path(path->toStdString()), contents);
                       if (error) {
                           qCWarning(lcStore) << "[export] could not write" << *path << QString::fromStdString(error.message());
                           self->showToast(self->strings().toastExportFailed);
                           return;
                       }
                       self->showToast(toastText);
                   });
}

void AppStore::copyAll()
{
    if (!selectedRecord_)
        return;
    QGuiApplication::clipboard()->setText(exportText(*selectedRecord_));
    showToast(strings().toastCopied);
}

void AppStore::exportTXT()
{
    if (!selectedRecord_)
        return;
    saveExport(proposedExportName(selectedRecord_->title, QStringLiteral(".txt")), exportText(*selectedRecord_), strings().toastTxt);
}

void AppStore::exportSRT()
{
    if (!selectedRecord_)
        return;
    saveExport(proposedExportName(selectedRecord_->title, QStringLiteral(".srt")), srtText(*selectedRecord_), strings().toastSrt);
}

void AppStore::openJobRecord(const FileJob& job)
{
    if (!job.recordID)
        return;
    if (auto record = recordById(*job.recordID))
        openRecord(*record);
}

namespace {

// What a job's export buttons export: its saved record, or the transcript a
// failed save left with the job.
std::optional<TranscriptRecord> jobTranscript(const FileJob& job, const AppStore& store)
{
    if (job.unsaved)
        return *job.unsaved;
    if (job.recordID)
        return store.recordById(*job.recordID);
    return std::nullopt;
}

} // namespace

void AppStore::exportJobSRT(const FileJob& job)
{
    if (auto record = jobTranscript(job, *this))
        saveExport(proposedExportName(record->title, QStringLiteral(".srt")), srtText(*record), strings().toastSrt);
}

void AppStore::exportJobTXT(const FileJob& job)
{
    if (auto record = jobTranscript(job, *this))
        saveExport(proposedExportName(record->title, QStringLiteral(".txt")), exportText(*record), strings().toastTxt);
}

void AppStore::openJobRecordById(const QString& jobId)
{
    if (auto job = fileQueue_->job(jobId))
        openJobRecord(*job);
}

void AppStore::exportJobSRTById(const QString& jobId)
{
    if (auto job = fileQueue_->job(jobId))
        exportJobSRT(*job);
}

void AppStore::exportJobTXTById(const QString& jobId)
{
    if (auto job = fileQueue_->job(jobId))
        exportJobTXT(*job);
}

// ---- live and file state ----

namespace {

QVariantMap liveSegmentValue(const TranscriptSegment& segment)
{
    return {{QStringLiteral("kind"), QStringLiteral("segment")},
            {QStringLiteral("id"), segment.id.toString(QUuid::WithoutBraces)},
            {QStringLiteral("time"), segment.time},
            {QStringLiteral("speaker"), segment.speaker ? QVariant::fromValue<qint64>(*segment.speaker) : QVariant()},
            {QStringLiteral("text"), segment.text}};
}

} // namespace

QVariant AppStore::partialValue() const
{
    return live_->partial() ? QVariant(liveSegmentValue(*live_->partial())) : QVariant();
}

QVariant AppStore::dictationDateRangeValue() const
{
    const auto& range = dictationDateRange();
    if (!range)
        return {};
    // The last moment inside the range, for a label of its last day.
    return QVariantMap{{QStringLiteral("start"), range->start}, {QStringLiteral("end"), range->end.addMSecs(-1)}};
}


} // namespace lodra
