// The store's side of the live session: what the session needs of the
// store, and the audio a record plays. The session itself lives in Lodra/live.
#include "Lodra/app/app_store.h"
#include "Lodra/live/session_recovery.h"
#include "Lodra/records/record_audio.h"

#include <QUrl>

namespace lodra {

std::unique_ptr<LiveSession> AppStore::makeLiveSession()
{
    LiveSessionHost host;
    host.engine = [this]() -> LiveTranscriptionEngine& { return *engine_; };
    host.engineContext = [this] { return liveEngineContext(); };
    host.cancelDictation = [this] { dictation().cancel(); };
    host.showLiveView = [this] { setView(AppView::live); };
    host.strings = [this]() -> const L10n& { return strings(); };
    host.toast = [this](const QString& text) { showToast(text); };
    host.micDenied = [this] { handleMicDenied(); };
    host.micMissing = [this] { handleMicMissing(); };
    host.liveModelName = [this] { return QString::fromStdString(liveModelEntry().name); };
    host.timeLabel = [this](const QDateTime& date) { return timeLabel(date); };
    host.now = [this] { return now_(); };
    host.saveAudio = [this] { return saveAudio_; };
    host.diarization = [this] { return diarization_; };
    host.recordingsFolder = [this] { return library_->recordingsFolder(); };
    host.sessionsFolder = [this] { return sessionsFolder(); };
    host.saveNewRecord = [this](const TranscriptRecord& record) { return !insertRecord(record); };
    host.saveRecoveredRecord = [this](const TranscriptRecord& record) { return !saveNewRecord(record); };
    host.openRecord = [this](const TranscriptRecord& record) { openRecord(record); };
    host.recordById = [this](const QUuid& id) { return recordById(id); };
    host.updateRecord = [this](const TranscriptRecord& record) { updateRecord(record); };
    host.diarizers = diarizers_;
    host.diarizerModels = [this] { return diarizerModelFiles(); };

    auto live = std::make_unique<LiveSession>(std::move(host));
    connect(live.get(), &LiveSession::recordingChanged, this, &AppStore::recordingChanged);
    connect(live.get(), &LiveSession::pausedChanged, this, &AppStore::pausedChanged);
    connect(live.get(), &LiveSession::stoppingChanged, this, &AppStore::stoppingChanged);
    connect(live.get(), &LiveSession::elapsedChanged, this, &AppStore::elapsedChanged);
    connect(live.get(), &LiveSession::audioLevelsChanged, this, &AppStore::audioLevelsChanged);
    connect(live.get(), &LiveSession::entriesChanged, this, &AppStore::entriesChanged);
    connect(live.get(), &LiveSession::partialChanged, this, &AppStore::partialChanged);
    return live;
}

std::filesystem::path AppStore::sessionsFolder() const
{
    return std::filesystem::path(dataRoot_.toStdString()) / "Sessions";
}

void AppStore::recoverUnfinishedSessions()
{
    // Listed now, before a session of this run can start.
    std::vector<std::filesystem::path> journals = listSessionJournals(sessionsFolder());
    // Once the records are loaded: a session whose record was saved before
    // the end came must be found among them.
    auto recover = [this, journals = std::move(journals)]() mutable { live_->recoverUnfinished(std::move(journals)); };
    if (library_->loaded())
        recover();
    else
        connect(library_, &RecordLibrary::loadedChanged, this, std::move(recover), Qt::SingleShotConnection);
}

std::optional<std::filesystem::path> AppStore::audioFileURL(const TranscriptRecord& record) const
{
    return recordAudioPath(library_->recordingsFolder(), record);
}

QUrl AppStore::audioFileURLById(const QString& recordId) const
{
    const auto record = recordById(QUuid::fromString(recordId));
    if (!record)
        return {};
    const auto path = audioFileURL(*record);
    return path ? QUrl::fromLocalFile(QString::fromStdString(path->string())) : QUrl();
}

} // namespace lodra
