// The store's record queries, navigation, deletion and exports.
#include "Lodra/app/app_store.h"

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
    emit selectedRecordChanged();
    emit currentTitleChanged();
}

void AppStore::setRecords(QList<TranscriptRecord> records)
{
    records_ = std::move(records);
    emit recordsChanged();
}

void AppStore::insertRecord(const TranscriptRecord& record)
{
    if (auto error = recordStore_.save(record))
        qCWarning(lcStore) << "[records] could not save a record:" << QString::fromStdString(error.message());
    QList<TranscriptRecord> next = records_;
    next.removeIf([&](const TranscriptRecord& r) { return r.id == record.id; });
    next.prepend(record);
    setRecords(std::move(next));
    if (selectedRecord_ && selectedRecord_->id == record.id)
        setSelectedRecord(record);
}

std::optional<TranscriptRecord> AppStore::recordById(const QUuid& id) const
{
    for (const auto& record : records_) {
        if (record.id == id)
            return record;
    }
    return std::nullopt;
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

void AppStore::setHistorySearch(const QString& text)
{
    if (text == historySearch_)
        return;
    historySearch_ = text;
    emit historySearchChanged();
}

void AppStore::setHistoryFilter(std::optional<RecordOrigin> origin)
{
    if (origin == historyFilter_)
        return;
    historyFilter_ = origin;
    emit historyFilterChanged();
}

QString AppStore::historyFilterName() const
{
    return historyFilter_ ? recordOriginText(*historyFilter_) : QString();
}

void AppStore::setHistoryFilterName(const QString& name)
{
    setHistoryFilter(recordOriginFromText(name));
}

void AppStore::setDictationSearch(const QString& text)
{
    if (text == dictationSearch_)
        return;
    dictationSearch_ = text;
    emit dictationSearchChanged();
}

void AppStore::clearDictationDateRange()
{
    if (!dictationDateRange_)
        return;
    dictationDateRange_.reset();
    emit dictationDateRangeChanged();
}

void AppStore::setDictationDateRange(const QDateTime& a, const QDateTime& b)
{
    dictationDateRange_ = lodra::dictationDateRange(a, b, calendar());
    emit dictationDateRangeChanged();
}

// ---- queries ----

RecordTexts AppStore::recordTexts() const
{
    const L10n& t = strings();
    RecordTexts texts;
    texts.language = language_ == UILanguage::zh ? RecordTexts::Language::zh : RecordTexts::Language::en;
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

QList<TranscriptRecord> AppStore::transcriptRecords() const { return lodra::transcriptRecords(records_); }
QList<TranscriptRecord> AppStore::dictationRecords() const { return lodra::dictationRecords(records_); }

QList<TranscriptRecord> AppStore::filteredRecords() const
{
    return lodra::filteredRecords(records_, historySearch_, historyFilter_);
}

QList<TranscriptRecord> AppStore::filteredDictationRecords() const
{
    return lodra::filteredDictationRecords(records_, dictationSearch_, dictationDateRange_);
}

QList<QDate> AppStore::dictationDays() const { return lodra::dictationDays(records_, calendar()); }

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

std::filesystem::path AppStore::recordingsFolderPath() const
{
    return std::filesystem::path(dataRoot_.toStdString()) / "Audio";
}

void AppStore::deleteRecord()
{
    if (!pendingDelete_)
        return;
    const TranscriptRecord record = *pendingDelete_;
    setPendingDelete(std::nullopt);
    recordStore_.remove(record.id);
    // Only a bare file name inside "Audio" is ever removed.
    deleteRecordingAudio(recordingsFolderPath(), record.audioFile);
    QList<TranscriptRecord> next = records_;
    next.removeIf([&](const TranscriptRecord& r) { return r.id == record.id; });
    setRecords(std::move(next));
    if (selectedRecord_ && selectedRecord_->id == record.id) {
        setSelectedRecord(std::nullopt);
        if (view_ == AppView::detail)
            setView(previousView_);
    }
}

void AppStore::handleDictationResult(const QString& text, const std::vector<DictationSegment>& segments, qint64 durationSeconds)
{
    Q_UNUSED(text);
    TranscriptRecord record;
    record.id = QUuid::createUuid();
    record.date = now_();
    record.title = strings().dictationFile + QLatin1Char(' ') + timeLabel(record.date);
    record.duration = durationSeconds;
    record.modelName = catalogEntryName(liveModelID_);
    record.origin = RecordOrigin::dictation;
    for (const auto& segment : segments)
        record.segments.append({segment.time, std::nullopt, segment.text});
    insertRecord(record);
}

// ---- QML views of records ----

QVariant AppStore::selectedRecordValue() const
{
    return selectedRecord_ ? QVariant(recordValue(*selectedRecord_, true)) : QVariant();
}

QVariant AppStore::pendingDeleteValue() const
{
    return pendingDelete_ ? QVariant(recordValue(*pendingDelete_, false)) : QVariant();
}

QVariantList AppStore::recordValues(const QList<TranscriptRecord>& records) const
{
    const RecordTexts texts = recordTexts();
    const CalendarContext cal = calendar();
    QVariantList list;
    list.reserve(records.size());
    for (const auto& record : records)
        list.append(recordValue(record, false, texts, cal));
    return list;
}

QVariantList AppStore::recordsValue() const { return recordValues(records_); }
QVariantList AppStore::transcriptRecordsValue() const { return recordValues(transcriptRecords()); }
QVariantList AppStore::recentTranscriptsValue() const
{
    QList<TranscriptRecord> recent;
    for (const auto& record : records_) {
        if (record.origin == RecordOrigin::dictation)
            continue;
        recent.append(record);
        if (recent.size() == 10)
            break;
    }
    return recordValues(recent);
}

int AppStore::transcriptCount() const
{
    return static_cast<int>(std::count_if(records_.begin(), records_.end(),
                                          [](const TranscriptRecord& r) { return r.origin != RecordOrigin::dictation; }));
}

int AppStore::dictationCount() const
{
    return static_cast<int>(std::count_if(records_.begin(), records_.end(),
                                          [](const TranscriptRecord& r) { return r.origin == RecordOrigin::dictation; }));
}

QVariantList AppStore::filteredRecordsValue() const { return recordValues(filteredRecords()); }
QVariantList AppStore::filteredDictationRecordsValue() const { return recordValues(filteredDictationRecords()); }

QVariantList AppStore::dictationGroupsValue() const
{
    QVariantList groups;
    for (const auto& group : groupDictationByDay())
        groups.append(QVariantMap{{QStringLiteral("label"), group.label}, {QStringLiteral("records"), recordValues(group.records)}});
    return groups;
}

QVariantList AppStore::dictationDaysValue() const
{
    QVariantList days;
    for (const QDate& day : dictationDays())
        days.append(day);
    return days;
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
    if (record.origin == RecordOrigin::dictation)
        map.insert(QStringLiteral("text"), joinedSegmentText(record, texts));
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

void AppStore::exportJobSRT(const FileJob& job)
{
    if (!job.recordID)
        return;
    if (auto record = recordById(*job.recordID))
        saveExport(proposedExportName(record->title, QStringLiteral(".srt")), srtText(*record), strings().toastSrt);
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

QString jobStatusName(JobStatus::Kind kind)
{
    switch (kind) {
    case JobStatus::Kind::working: return QStringLiteral("working");
    case JobStatus::Kind::queued: return QStringLiteral("queued");
    case JobStatus::Kind::done: return QStringLiteral("done");
    case JobStatus::Kind::failed: return QStringLiteral("failed");
    }
    return {};
}

} // namespace

QVariantList AppStore::entriesValue() const
{
    QVariantList list;
    for (const auto& entry : entries_) {
        if (const auto* segment = std::get_if<TranscriptSegment>(&entry)) {
            list.append(liveSegmentValue(*segment));
        } else {
            const auto& mark = std::get<LiveMark>(entry);
            list.append(QVariantMap{{QStringLiteral("kind"), QStringLiteral("mark")},
                                    {QStringLiteral("id"), mark.id.toString(QUuid::WithoutBraces)},
                                    {QStringLiteral("time"), mark.time},
                                    {QStringLiteral("n"), QVariant::fromValue<qint64>(mark.n)}});
        }
    }
    return list;
}

QVariant AppStore::partialValue() const
{
    return partial_ ? QVariant(liveSegmentValue(*partial_)) : QVariant();
}

QVariantList AppStore::queueValue() const
{
    QVariantList list;
    for (const auto& job : queue_) {
        list.append(QVariantMap{{QStringLiteral("id"), job.id},
                                {QStringLiteral("name"), job.name},
                                {QStringLiteral("meta"), job.meta},
                                {QStringLiteral("status"), jobStatusName(job.status.kind)},
                                {QStringLiteral("progress"), job.status.progress},
                                {QStringLiteral("recordId"), job.recordID ? job.recordID->toString(QUuid::WithoutBraces).toUpper() : QString()}});
    }
    return list;
}

QVariant AppStore::dictationDateRangeValue() const
{
    if (!dictationDateRange_)
        return {};
    // The last moment inside the range, for a label of its last day.
    return QVariantMap{{QStringLiteral("start"), dictationDateRange_->start},
                       {QStringLiteral("end"), dictationDateRange_->end.addMSecs(-1)}};
}

void AppStore::setEntries(std::vector<LiveEntry> entries)
{
    entries_ = std::move(entries);
    emit entriesChanged();
}

void AppStore::setPartial(std::optional<TranscriptSegment> partial)
{
    if (partial == partial_)
        return;
    partial_ = std::move(partial);
    emit partialChanged();
}

void AppStore::setQueue(std::vector<FileJob> queue)
{
    queue_ = std::move(queue);
    emit queueChanged();
}

} // namespace lodra
