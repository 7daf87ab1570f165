#include "Lodra/records/record_library.h"

#include "Lodra/core/atomic_file.h"
#include "Lodra/core/background.h"
#include "Lodra/records/record_json.h"
#include "Lodra/records/recording_files.h"
#include "Nerova/core/private_folder.h"
#include "Nerova/engines/audio_file_writer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJSEngine>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

Q_DECLARE_LOGGING_CATEGORY(lcRecords)

namespace lodra {

RecordLibrary::RecordLibrary(std::filesystem::path recordsFolder, std::filesystem::path recordingsFolder,
                             RecordListModel::Labels labels, RecordActionsHost host, QObject* parent)
    : QObject(parent)
    , store_(recordsFolder, recordsFolder.parent_path())
    , recordingsFolder_(std::move(recordingsFolder))
    , labels_(labels)
    , all_(std::move(labels))
    , recent_(&all_, RecordFilterModel::Kind::transcripts)
    , history_(&all_, RecordFilterModel::Kind::transcripts)
    , dictation_(&all_, RecordFilterModel::Kind::dictations)
{
    recent_.setLimit(10);
    actions_ = new RecordActions(*this, std::move(host), this);
    QJSEngine::setObjectOwnership(actions_, QJSEngine::CppOwnership);
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(&all_, signal, this, &RecordLibrary::recordsChanged);
    connect(&all_, &QAbstractItemModel::modelReset, this, &RecordLibrary::recordsChanged);
    connect(&all_, &QAbstractItemModel::dataChanged, this, &RecordLibrary::recordsChanged);
    retryTimer_.setInterval(unsavedRetryEveryMs);
    connect(&retryTimer_, &QTimer::timeout, this, &RecordLibrary::writeUnsavedAgain);
    connect(this, &RecordLibrary::unsavedChanged, this, &RecordLibrary::unsavedCountChanged);
}

void RecordLibrary::unsavedCountChanged()
{
    if (unsaved_.isEmpty())
        retryTimer_.stop();
    else if (!retryTimer_.isActive())
        retryTimer_.start();
}

void RecordLibrary::loadNow()
{
    adopt(store_.loadAllStored());
}

void RecordLibrary::loadInBackground()
{
    if (loading_)
        return;
    loading_ = true;
    QPointer<RecordLibrary> self(this);
    runInBackground([self, store = store_] {
        auto loaded = store.loadAllStored();
        // Decoding thousands of files on several threads leaves megabytes of
        // freed parsing memory in the allocator's per-thread arenas.
        releaseFreedMemory();
        QMetaObject::invokeMethod(
            qApp,
            [self, loaded = std::move(loaded)]() mutable {
                if (self)
                    self->adopt(std::move(loaded));
            },
            Qt::QueuedConnection);
    });
}

void RecordLibrary::adopt(std::vector<StoredRecordPtr> loaded)
{
    loading_ = false;
    // Records inserted while loading are newer than anything on disk and
    // stay in front; records deleted meanwhile stay deleted.
    std::vector<StoredRecordPtr> merged = all_.records();
    QSet<QUuid> present;
    for (const auto& r : merged)
        present.insert(r->id);
    merged.reserve(merged.size() + loaded.size());
    for (auto& r : loaded) {
        if (!present.contains(r->id) && !removedWhileLoading_.contains(r->id))
            merged.push_back(std::move(r));
    }
    removedWhileLoading_.clear();
    all_.reset(std::move(merged));
    if (!loaded_) {
        loaded_ = true;
        emit loadedChanged();
    }
}

void RecordLibrary::recordsChanged()
{
    const auto& records = all_.records();
    const int transcripts = static_cast<int>(
        std::count_if(records.begin(), records.end(), [](const StoredRecordPtr& r) { return !r->isDictation(); }));
    if (transcripts != transcriptCount_) {
        transcriptCount_ = transcripts;
        emit transcriptCountChanged();
    }
    dictationDays_.reset();
    emit dictationDaysChanged();
}

QList<TranscriptRecord> RecordLibrary::records() const
{
    QList<TranscriptRecord> out;
    out.reserve(all_.count());
    for (const auto& r : all_.records())
        out.push_back(r->expand());
    return out;
}

std::optional<TranscriptRecord> RecordLibrary::recordById(const QUuid& id) const
{
    const int row = all_.rowOf(id);
    if (row < 0)
        return std::nullopt;
    return all_.at(row)->expand();
}

// ---- the record write port ----

void RecordLibrary::list(const TranscriptRecord& record)
{
    all_.prepend(std::make_shared<const StoredRecord>(StoredRecord::from(record)));
    actions_->recordListed(record);
}

namespace {

// A write's outcome, and which folder refused it (when one did).
struct WriteOutcome {
    std::error_code error;
    std::optional<RefusedFolder> refused;
};

} // namespace

void RecordLibrary::write(const TranscriptRecord& record, bool replace, std::function<void(std::error_code)> then)
{
    writer_.run(
        [store = store_, record, replace, hook = beforeWrite_, faults = writeFaults_]() noexcept {
            if (hook && *hook)
                (*hook)();
            // Encoding, writing, flushing and renaming all happen here, on
            // the writer thread.
            WriteOutcome out;
            if (const int injected = faults && *faults ? (*faults)(nerova::DiskCall::write) : 0) {
                out.error = nerova::diskErrorAt(std::error_code(injected, std::generic_category()), store.folder());
                return out;
            }
            try {
                out.error = replace ? store.save(record) : store.saveNew(record);
                // Which folder, and why, looked at here: the main thread
                // does not wait on the disk.
                if (isUnusedFolder(out.error))
                    out.refused = store.unusedFolder();
                else
                    // No room for a file, or none for its bytes: asked of
                    // the disk here, where the write failed.
                    out.error = nerova::diskErrorAt(out.error, store.folder());
            } catch (const std::exception& e) {
                qCWarning(lcRecords) << "[records] could not encode a record:" << e.what();
                out.error = std::make_error_code(std::errc::not_enough_memory);
            }
            return out;
        },
        [this, then = std::move(then)](WriteOutcome outcome) {
            if (outcome.refused)
                setUnusedFolder(std::move(outcome.refused));
            then(outcome.error);
            // A write that lands after one failed: the disk or the folder
            // takes writes again, and what waits may try again (once this
            // outcome is told).
            if (outcome.error)
                lastWriteFailed_ = true;
            else if (std::exchange(lastWriteFailed_, false))
                QMetaObject::invokeMethod(this, &RecordLibrary::retryUnsaved, Qt::QueuedConnection);
            emit pendingWritesChanged();
        });
    emit pendingWritesChanged();
}

void RecordLibrary::listedWriteFailed(std::error_code error, RecordListing listing)
{
    qCWarning(lcRecords) << "[records] could not save a record:" << QString::fromStdString(error.message());
    actions_->tellSaveFailed(isUnusedFolder(error) ? unusedFolder_ : std::nullopt, listing,
                             nerova::diskCauseOf(error).value_or(nerova::DiskCause::other));
}

QString RecordLibrary::unusedFolderPath() const
{
    return unusedFolder_ ? QString::fromStdString(unusedFolder_->path.string()) : QString();
}

void RecordLibrary::setUnusedFolder(std::optional<RefusedFolder> folder)
{
    const QString before = unusedFolderPath();
    unusedFolder_ = std::move(folder);
    if (unusedFolderPath() != before)
        emit unusedFolderChanged();
}

void RecordLibrary::save(const TranscriptRecord& record, RecordListing listing, Done done)
{
    switch (listing) {
    case RecordListing::onceWritten:
        write(record, false, [this, record, done = std::move(done)](std::error_code error) {
            if (!error) {
                list(record);
                noteWritten(record.id, error, false);
            }
            if (done)
                done(error);
        });
        return;
    case RecordListing::ifStillListed:
        if (all_.rowOf(record.id) < 0 || deleting_.contains(record.id)) {
            // Deleted meanwhile: stays deleted. Told later, as a write would be.
            if (done)
                QMetaObject::invokeMethod(
                    this, [done = std::move(done)] { done(std::make_error_code(std::errc::no_such_file_or_directory)); },
                    Qt::QueuedConnection);
            return;
        }
        all_.replace(std::make_shared<const StoredRecord>(StoredRecord::from(record)));
        actions_->recordListed(record);
        break;
    case RecordListing::evenIfUnwritten:
    case RecordListing::keptUntilWritten:
        list(record);
        break;
    }
    write(record, true, [this, id = record.id, listing, done = std::move(done)](std::error_code error) {
        // A change of a record that is kept elsewhere is kept as well as
        // the record is.
        const bool kept = listing == RecordListing::keptUntilWritten
            || (listing == RecordListing::ifStillListed && isKeptUntilWritten(id));
        const bool landed = noteWritten(id, error, kept);
        if (error)
            listedWriteFailed(error, listing);
        else if (landed)
            actions_->tellSavedLate(1);
        if (done)
            done(error);
    });
}

bool RecordLibrary::isKeptUntilWritten(const QUuid& id) const
{
    const auto it = unsaved_.constFind(id);
    return it != unsaved_.cend() && it->kept;
}

int RecordLibrary::lostAtQuit() const
{
    return static_cast<int>(std::count_if(unsaved_.cbegin(), unsaved_.cend(), [](const Unsaved& u) { return !u.kept; }));
}

std::optional<QUuid> RecordLibrary::newestUnsaved(bool lostOnly) const
{
    for (const auto& r : all_.records()) {
        const auto it = unsaved_.constFind(r->id);
        if (it != unsaved_.cend() && (!lostOnly || !it->kept))
            return r->id;
    }
    return std::nullopt;
}

std::optional<nerova::DiskCause> RecordLibrary::unsavedCause(const QUuid& id) const
{
    const auto it = unsaved_.constFind(id);
    if (it == unsaved_.cend() || isUnusedFolder(it->why))
        return std::nullopt;
    return nerova::diskCauseOf(it->why);
}

std::vector<nerova::DiskCause> RecordLibrary::unsavedCauses(bool lostOnly) const
{
    std::vector<nerova::DiskCause> causes;
    for (auto it = unsaved_.cbegin(); it != unsaved_.cend(); ++it) {
        if (lostOnly && it->kept)
            continue;
        if (const auto cause = unsavedCause(it.key()); cause && std::find(causes.begin(), causes.end(), *cause) == causes.end())
            causes.push_back(*cause);
    }
    return causes;
}

bool RecordLibrary::noteWritten(const QUuid& id, std::error_code error, bool kept)
{
    if (error) {
        // One deleted meanwhile is not marked: nothing shows it.
        if (all_.rowOf(id) < 0)
            return false;
        auto it = unsaved_.find(id);
        const bool added = it == unsaved_.end();
        if (added)
            it = unsaved_.insert(id, {});
        it->kept = kept;
        if (std::exchange(it->why, error) != error && !added)
            actions_->unsavedChanged(id);
        if (added) {
            qCWarning(lcRecords).noquote() << "[records] a listed record is not on disk:" << QString::fromStdString(uuidText(id))
                                           << (kept ? "(its session's journal keeps it)" : "(it is lost at quit unless saved)");
            all_.setUnsaved(id, true);
            actions_->unsavedChanged(id);
            emit unsavedChanged();
        }
        return false;
    }
    const auto it = unsaved_.find(id);
    if (it == unsaved_.end())
        return false;
    std::vector<std::function<void()>> waiting = std::move(it->whenWritten);
    unsaved_.erase(it);
    all_.setUnsaved(id, false);
    actions_->unsavedChanged(id);
    emit unsavedChanged();
    // Landed while its delete waits behind it (a Save again or a retry the
    // user deleted it during): the delete removes it next, so nothing says
    // it was saved and nothing that follows a save runs.
    if (deleting_.contains(id))
        return false;
    qCInfo(lcRecords).noquote() << "[records] a record that was not on disk is saved now:" << QString::fromStdString(uuidText(id));
    for (auto& then : waiting)
        then();
    return true;
}

bool RecordLibrary::writeAgain(const QUuid& id, std::function<void(std::error_code error, bool landed)> then)
{
    const int row = all_.rowOf(id);
    if (row < 0 || writingAgain_.contains(id) || deleting_.contains(id))
        return false;
    writingAgain_.insert(id);
    write(all_.at(row)->expand(), true, [this, id, then = std::move(then)](std::error_code error) {
        writingAgain_.remove(id);
        const bool landed = noteWritten(id, error, isKeptUntilWritten(id));
        then(error, landed);
    });
    return true;
}

void RecordLibrary::saveAgain(const QUuid& id)
{
    if (!unsaved_.contains(id))
        return;
    writeAgain(id, [this](std::error_code error, bool landed) {
        if (error)
            listedWriteFailed(error, RecordListing::evenIfUnwritten);
        else if (landed)
            actions_->tellSavedLate(1);
    });
}

void RecordLibrary::retryUnsaved()
{
    emit writesWorkAgain();
    writeUnsavedAgain();
}

void RecordLibrary::writeUnsavedAgain()
{
    // One toast for all of them, once each came back.
    struct Round {
        int pending = 0;
        int landed = 0;
    };
    auto round = std::make_shared<Round>();
    // The outcomes come back later, on this thread: counting after each
    // is queued is in time.
    for (const QUuid& id : unsaved_.keys()) {
        const bool queued = writeAgain(id, [this, round](std::error_code, bool landed) {
            round->landed += landed ? 1 : 0;
            if (--round->pending == 0 && round->landed > 0)
                actions_->tellSavedLate(round->landed);
        });
        round->pending += queued ? 1 : 0;
    }
}

void RecordLibrary::whenWritten(const QUuid& id, std::function<void()> then)
{
    if (!then)
        return;
    const auto it = unsaved_.find(id);
    if (it == unsaved_.end()) {
        if (all_.rowOf(id) >= 0)
            then();
        return;
    }
    it->whenWritten.push_back(std::move(then));
}

void RecordLibrary::remove(const TranscriptRecord& record, Done done)
{
    const QUuid id = record.id;
    ++deleting_[id];
    // Nothing writes for it from now on.
    if (leftovers_.forget)
        leftovers_.forget(id);
    writer_.run(
        [store = store_, id, recordings = recordingsFolder_, audio = record.audioFile, hook = beforeWrite_,
         removeLeftovers = leftovers_.remove]() noexcept {
            if (hook && *hook)
                (*hook)();
            WriteOutcome out;
            // What would bring it back first: a crash between the two then
            // leaves the record, never its leftovers alone.
            if (removeLeftovers)
                out.error = removeLeftovers(id);
            if (!out.error)
                out.error = store.remove(id);
            if (isUnusedFolder(out.error))
                out.refused = store.unusedFolder();
            // Only a bare file name inside the recordings folder is ever removed.
            if (!out.error)
                deleteRecordingAudio(recordings, audio);
            return out;
        },
        [this, id, done = std::move(done)](WriteOutcome outcome) {
            if (--deleting_[id] == 0)
                deleting_.remove(id);
            if (outcome.refused)
                setUnusedFolder(std::move(outcome.refused));
            const std::error_code error = outcome.error;
            if (error) {
                qCWarning(lcRecords) << "[records] could not delete a record:" << QString::fromStdString(error.message());
            } else {
                if (loading_)
                    removedWhileLoading_.insert(id);
                all_.remove(id);
                // Not on disk, and no longer wanted there: nothing waits for it.
                if (unsaved_.remove(id) > 0) {
                    all_.setUnsaved(id, false);
                    emit unsavedChanged();
                }
            }
            if (done)
                done(error);
            emit pendingWritesChanged();
        });
    emit pendingWritesChanged();
}

void RecordLibrary::removeDictationsBefore(const QDateTime& cutoff)
{
    for (const auto& r : all_.records()) {
        if (r->isDictation() && r->date < cutoff && !deleting_.contains(r->id))
            remove(r->expand(), [](std::error_code error) {
                // Kept listed: its file would bring it back at the next start.
                if (error)
                    qCWarning(lcRecords) << "[records] could not remove an expired dictation";
            });
    }
}

bool RecordLibrary::settleBeforeQuit(int timeoutMs)
{
    // A last try for what could not be written: the disk may have room by
    // now without anything having told us.
    if (!unsaved_.isEmpty())
        retryUnsaved();
    if (pendingWrites() == 0)
        return true;
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    const auto c = connect(this, &RecordLibrary::pendingWritesChanged, &loop, [&] {
        if (pendingWrites() == 0)
            loop.quit();
    });
    timeout.start(timeoutMs);
    loop.exec();
    disconnect(c);
    if (pendingWrites() != 0)
        qCWarning(lcRecords) << "[records] quitting with" << pendingWrites() << "writes still under way";
    return pendingWrites() == 0;
}

void RecordLibrary::prepareFolders()
{
    // Made here, first thing, so that no other part of the application
    // creates them with the umask's modes on a first run. Nothing is made
    // in a data folder another user could have planted files in, a folder
    // that may not be used is left as it is (the store does not use it),
    // and one that is there keeps the mode its user gave it.
    const std::filesystem::path data = store_.folder().parent_path();
    if (nerova::refusedFolder(data))
        return;
    for (const auto& folder : {data, store_.folder(), recordingsFolder_}) {
        const bool inside = folder.parent_path() == data;
        if (inside ? nerova::refusedFolder(data, folder) : nerova::refusedFolder(folder))
            continue;
        if (const auto error = createPrivateFolders(folder))
            qCWarning(lcRecords) << "[records] cannot make" << QString::fromStdString(folder.string()) << ":"
                                 << QString::fromStdString(error.message());
    }
    if (const int stale = store_.removeStaleTemporaryFiles())
        qCInfo(lcRecords) << "[records] removed" << stale << "temporary files of interrupted saves";
    if (const int stale = nerova::AudioFileWriter::removeStaleTemporaryFiles(recordingsFolder_))
        qCInfo(lcRecords) << "[records] removed" << stale << "temporary files of interrupted recordings";
}

void RecordLibrary::setHistorySearch(const QString& text)
{
    if (text == historySearch_)
        return;
    historySearch_ = text;
    history_.setSearch(text, true);
    emit historySearchChanged();
}

void RecordLibrary::setHistoryFilter(std::optional<RecordOrigin> origin)
{
    if (origin == historyFilter_)
        return;
    historyFilter_ = origin;
    history_.setOrigin(origin);
    emit historyFilterChanged();
}

void RecordLibrary::setDictationSearch(const QString& text)
{
    if (text == dictationSearch_)
        return;
    dictationSearch_ = text;
    dictation_.setSearch(text, false);
    emit dictationSearchChanged();
}

void RecordLibrary::setDictationDateRange(std::optional<DateRange> range)
{
    if (range == dictationDateRange_)
        return;
    dictationDateRange_ = std::move(range);
    dictation_.setDateRange(dictationDateRange_);
    emit dictationDateRangeChanged();
}

QString RecordLibrary::historyFilterName() const
{
    return historyFilter_ ? recordOriginText(*historyFilter_) : QString();
}

void RecordLibrary::setHistoryFilterName(const QString& name)
{
    setHistoryFilter(recordOriginFromText(name));
}

void RecordLibrary::setDictationDateRange(const QDateTime& a, const QDateTime& b)
{
    setDictationDateRange(lodra::dictationDateRange(a, b, labels_.calendar()));
}

QVariant RecordLibrary::dictationDateRangeValue() const
{
    if (!dictationDateRange_)
        return {};
    // The last moment inside the range, for a label of its last day.
    return QVariantMap{{QStringLiteral("start"), dictationDateRange_->start},
                       {QStringLiteral("end"), dictationDateRange_->end.addMSecs(-1)}};
}

QString RecordLibrary::timeLabel(const QDateTime& date) const
{
    return lodra::timeLabel(date, labels_.texts(), labels_.calendar());
}

QString RecordLibrary::dayLabel(const QDateTime& date) const
{
    return lodra::dayLabel(date, labels_.texts(), labels_.calendar());
}

QDateTime RecordLibrary::now() const
{
    return labels_.calendar().now;
}

QList<TranscriptRecord> RecordLibrary::transcriptRecords() const
{
    QList<TranscriptRecord> out;
    for (const auto& r : all_.records()) {
        if (!r->isDictation())
            out.push_back(r->expand());
    }
    return out;
}

QList<TranscriptRecord> RecordLibrary::dictationRecords() const
{
    QList<TranscriptRecord> out;
    for (const auto& r : all_.records()) {
        if (r->isDictation())
            out.push_back(r->expand());
    }
    return out;
}

QList<TranscriptRecord> RecordLibrary::filteredRecords() const
{
    const RecordSearch search(historySearch_);
    QList<TranscriptRecord> out;
    for (const auto& r : all_.records()) {
        if (r->isDictation())
            continue;
        if (historyFilter_ && r->origin.value_or(RecordOrigin::live) != *historyFilter_)
            continue;
        if (r->matchesTitleOrText(search))
            out.push_back(r->expand());
    }
    return out;
}

QList<TranscriptRecord> RecordLibrary::filteredDictationRecords() const
{
    const RecordSearch search(dictationSearch_);
    QList<TranscriptRecord> out;
    for (const auto& r : all_.records()) {
        if (!r->isDictation())
            continue;
        if (dictationDateRange_ && !dictationDateRange_->contains(r->date))
            continue;
        if (r->matchesText(search))
            out.push_back(r->expand());
    }
    return out;
}

const RecordLibrary::Days& RecordLibrary::days() const
{
    if (!dictationDays_) {
        const CalendarContext calendar = labels_.calendar();
        Days d;
        for (const auto& r : all_.records()) {
            if (r->isDictation())
                d.days.push_back(calendar.dayOf(r->date));
        }
        std::sort(d.days.begin(), d.days.end());
        d.days.erase(std::unique(d.days.begin(), d.days.end()), d.days.end());
        for (const QDate& day : d.days)
            d.value.append(day);
        dictationDays_ = std::move(d);
    }
    return *dictationDays_;
}

QList<QDate> RecordLibrary::dictationDays() const { return days().days; }
QVariantList RecordLibrary::dictationDaysValue() const { return days().value; }

void RecordLibrary::refreshLabels()
{
    all_.refreshLabels();
    dictationDays_.reset();
    emit dictationDaysChanged();
}

} // namespace lodra
